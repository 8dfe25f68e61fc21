// The dialog headers, GoogleTest and the Qt Test headers most tests include, precompiled
// (see cmake/Precompiled.cmake).
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Ui.h"

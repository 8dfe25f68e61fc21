// The dialog headers, GoogleTest and the Qt headers most tests include, precompiled (see
// cmake/Precompiled.cmake). Not Qt Test: its headers test definitions that differ between
// tests (QT_NETWORK_LIB, QT_TESTCASE_BUILDDIR), which would keep them from sharing this.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "Ui.h"

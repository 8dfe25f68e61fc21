#pragma once

// What the import and export dialog tests share: a station with a connected database,
// the message and shell hooks, and readers of the table and of files that go around the
// program's own code.

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "db/AdoDatabase.h"
#include "platform/Message.h"
#include "platform/Shell.h"
#include "support/TempStation.h"

// How a NULL column reads in StoredRows.
inline const QString kNull = QStringLiteral("<null>");

// The first five columns of every row of table (info or infomb), in stored order,
// read with sqlite directly; NULL reads as kNull.
QList<QStringList> StoredRows(const TempStation& station, const QString& table = QStringLiteral("info"));
int StoredCount(const TempStation& station, const QString& table = QStringLiteral("info"));
// The bytes of a file; empty when there is none.
QByteArray FileBytes(const QString& path);
// Names of the files in a folder.
QStringList FileNames(const QString& dir);
// Copies a fixture of tests/data/sheet into dir under the given name.
QString CopyFixture(const QTemporaryDir& dir, const char* fixture, const QString& name);

// Until the dialog's read of the table (IsReading) has been answered and shown.
template <class Dialog>
bool WaitForReading(const Dialog& dlg) {
    return QTest::qWaitFor([&] { return !dlg.IsReading(); }, 15000);
}

class SheetDlgTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    TempStation station;
    QTemporaryDir files;  // workbooks the tests import and export
    CAdoDatabase db;
    platform::MessageHook messages;
    platform::ShellHook shell;
};

// Writing workbooks and text files on a disk that is really full (a small tmpfs, so
// every write and the temporary file beside the target run into ENOSPC): a clear
// failure, the previous file as it was, no temporary file left, and the same write
// succeeds once there is space again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "sheet/SheetFile.h"
#include "sheet/Workbook.h"
#include "support/SmallDisk.h"

namespace {

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Row(int i) {
    return {QStringLiteral("%1班").arg(i % 9 + 1), QString::number(i), QStringLiteral("学生%1").arg(i).repeated(6),
            QStringLiteral("p%1").arg(i), QStringLiteral("未照")};
}

}  // namespace

TEST(SheetFullDisk, WritesFailClearlyAndKeepThePreviousFiles) {
    SmallDisk disk(512 * 1024);
    if (!disk.isTmpfs()) {
        GTEST_SKIP() << "no tmpfs can be mounted here; the file size limit tests stand in";
    }
    struct Case {
        const char* file;
        const char* sheetOrSeparator;
    };
    for (const Case& c : {Case{"roster.xls", "学生信息"}, Case{"roster.csv", ","}}) {
        const QString path = disk.file(QLatin1String(c.file));
        const QString what = QLatin1String(c.file);
        {
            CSheetFile first(path, QLatin1String(c.sheetOrSeparator), false);
            ASSERT_TRUE(first.SetHeader({"班级", "序号", "姓名", "图片命名", "采集状态"}, true)) << c.file;
            ASSERT_TRUE(first.PutRow(Row(0))) << first.LastError().toStdString();
        }
        const QByteArray before = Bytes(path);
        ASSERT_FALSE(before.isEmpty()) << c.file;

        CSheetFile sheet(path, QLatin1String(c.sheetOrSeparator), false);
        sheet.HoldWrites();
        for (int i = 1; i <= 3000; ++i) {
            ASSERT_TRUE(sheet.PutRow(Row(i))) << c.file;
        }
        disk.fill();
        EXPECT_FALSE(sheet.WriteOut()) << c.file << ": a write-out on a full disk reported success";
        EXPECT_FALSE(sheet.LastError().isEmpty()) << c.file;
        EXPECT_EQ(Bytes(path), before) << c.file;
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files), QStringList{what}) << "a temporary file was left";
        disk.release();
        ASSERT_TRUE(sheet.WriteOut()) << c.file << ": " << sheet.LastError().toStdString();
        CSheetFile reread(path, QLatin1String(c.sheetOrSeparator), false);
        EXPECT_EQ(reread.RowCount(), 3002) << c.file;
        QFile::remove(path);
    }

    // The codec's own atomic save, and a workbook too big for what is left.
    const QString path = disk.file(QStringLiteral("book.xls"));
    QString error;
    ASSERT_TRUE(xls::SaveWorkbookFile(path, {{xls::Worksheet{QStringLiteral("S"), false, {{"old"}}}}}, &error));
    const QByteArray before = Bytes(path);
    QList<QStringList> rows;
    for (int i = 0; i < 6000; ++i) {
        rows.append(Row(i));
    }
    const xls::Worksheet big{QStringLiteral("S"), false, rows};
    disk.fill();
    EXPECT_FALSE(xls::SaveWorkbookFile(path, {{big}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Bytes(path), before);
    disk.release();
}

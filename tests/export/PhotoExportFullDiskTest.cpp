// Exporting photos to a disk that fills up part of the way (a small tmpfs): the class
// stops with the file that did not fit, nothing is reported as written that is not
// whole, and the files of the earlier export stay as they were.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "ExportFixture.h"
#include "db/AdoDatabase.h"
#include "export/PhotoExport.h"
#include "support/SmallDisk.h"

using photoexport::ExportStatus;

TEST(PhotoExportFullDisk, StopsAtThePhotoThatDoesNotFitAndKeepsEveryWholeFile) {
    TempStation station;
    SmallDisk disk(1024 * 1024);
    if (!disk.isTmpfs()) {
        GTEST_SKIP() << "no tmpfs can be mounted here; the file size limit test stands in";
    }
    QList<QByteArray> photos;
    for (int i = 0; i < 8; ++i) {
        photos.append(MakeNoisyJpeg(static_cast<quint32>(i + 1), 360, 360));
        station.addStudent(QStringLiteral("一班"), QString::number(i), QStringLiteral("学生%1").arg(i),
                           QStringLiteral("p%1").arg(i), QStringLiteral("已照"), photos.last());
    }
    // The first export fits: eight photos of about 60 KB on a 1 MB disk.
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(station.databasePath(), &error)) << error.toStdString();
    ASSERT_EQ(photoexport::ExportClass(db, QStringLiteral("一班"), disk.path()).status, ExportStatus::Done);

    // The same photos, four times larger, no longer do.
    for (int i = 0; i < 8; ++i) {
        station.exec(QStringLiteral("UPDATE info SET 图片数据 = X'%1' WHERE 序号 = '%2'")
                         .arg(QString::fromLatin1(MakeNoisyJpeg(static_cast<quint32>(i + 100), 720, 720).toHex()))
                         .arg(i));
    }
    const photoexport::ExportResult result = photoexport::ExportClass(db, QStringLiteral("一班"), disk.path());
    EXPECT_EQ(result.status, ExportStatus::FileFailed);
    EXPECT_LT(result.filesWritten, 8);
    EXPECT_FALSE(result.failedPath.isEmpty());
    const QDir folder(disk.file(QStringLiteral("一班")));
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 8)
        << folder.entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
    RecordsetPtr rs = db.OpenQuery(db::Statement{.table = QStringLiteral("info")});
    for (int i = 0; !rs->IsEOF(); ++i, rs->MoveNext()) {
        QFile file(folder.filePath(QStringLiteral("p%1.jpg").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray now = rs->Fields().Item(QStringLiteral("图片数据")).GetChunk(1 << 24);
        // Written this time (the first filesWritten) or still the earlier export's.
        EXPECT_TRUE(bytes == (i < result.filesWritten ? now : photos[i])) << "p" << i << ".jpg is torn";
    }
}

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "capture/PhotoPipeline.h"

namespace {

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

}  // namespace

TEST(LastPhotoFile, KeepsTheLastPhotoInOrderAndSurvivesAPathThatCannotBeWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("jpg.~tmp"));
    photo::CLastPhotoFile file;
    // Many photos one after the other: the file ends with the last, whole.
    QByteArray last;
    for (int k = 0; k < 50; ++k) {
        last = QByteArray(1000 + k * 37, static_cast<char>('a' + k % 26));
        file.Keep(path, last);
    }
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(contentsOf(path), last);

    // A shorter photo replaces a longer one completely.
    file.Keep(path, QByteArray("short"));
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(contentsOf(path), QByteArray("short"));

    // A folder where the file should be: the write fails, nothing else does, and the
    // next photo to a good path is kept again.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("blocked")));
    file.Keep(dir.filePath(QStringLiteral("blocked")), QByteArray("lost"));
    EXPECT_FALSE(file.Flush());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("blocked"))).isDir());
    file.Keep(path, QByteArray("again"));
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(contentsOf(path), QByteArray("again"));
}

TEST(LastPhotoFile, ARelativePathIsTheFolderCurrentWhenThePhotoWasKept) {
    QTemporaryDir first;
    QTemporaryDir second;
    const QString before = QDir::currentPath();
    {
        photo::CLastPhotoFile file;
        ASSERT_TRUE(QDir::setCurrent(first.path()));
        file.Keep(QStringLiteral("jpg.~tmp"), QByteArray("photo"));
        ASSERT_TRUE(QDir::setCurrent(second.path()));
    }  // the write under way is finished before the object is gone
    QDir::setCurrent(before);
    EXPECT_EQ(contentsOf(first.filePath(QStringLiteral("jpg.~tmp"))), QByteArray("photo"));
    EXPECT_FALSE(QFile::exists(second.filePath(QStringLiteral("jpg.~tmp"))));
}

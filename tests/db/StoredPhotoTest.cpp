/*
 * Checks that a student's photo and status can be read as one state and written back unchanged, to
 * the same or another record. Two students, one with a photo and one without, have their states
 * swapped through ReadStoredPhoto and WriteStoredPhoto. Afterwards one row is deleted to see both
 * functions report a missing record.
 */
#include <gtest/gtest.h>

#include "db/AdoDatabase.h"
#include "db/StoredPhoto.h"
#include "db/StudentTable.h"
#include "support/TempStation.h"

namespace {

// Gives 0 when no row has the serial number. With several matches the first row counts, so the
// test gives its two students different numbers.
qint64 idOf(CAdoDatabase& db, const QString& serial) {
    RecordsetPtr rs = db.OpenQuery({.table = student::kTable, .where = QStringLiteral("序号 = ?"), .params = {serial}});
    return rs->IsEOF() ? 0 : rs->RecordId();
}

}  // namespace

TEST(StoredPhoto, WritesBackExactlyWhatWasRead) {
    TempStation station;
    QByteArray bytes(70000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) {
        // Since 7 is odd, the products run through all 256 byte values before they repeat: i = 0
        // gives 3, and i = 219 gives 1536, which is a zero byte.
        bytes[i] = static_cast<char>(i * 7 + 3);  // every byte value, zeros included
    }
    station.addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"),
                       QStringLiteral("补拍"), bytes);
    station.addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("b"));
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(station.databasePath(), &error));
    const qint64 first = idOf(db, QStringLiteral("1"));
    const qint64 second = idOf(db, QStringLiteral("2"));

    // Both states are in memory before either row is written. Reading the second one after the
    // first write would return the photo just copied there.
    const auto photographed = student::ReadStoredPhoto(db, first);
    ASSERT_TRUE(photographed);
    EXPECT_TRUE(photographed->hasPhoto());
    EXPECT_EQ(photographed->photo.toByteArray(), bytes);
    EXPECT_EQ(photographed->status.toString(), QStringLiteral("补拍"));
    const auto empty = student::ReadStoredPhoto(db, second);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->hasPhoto());
    EXPECT_TRUE(empty->status.isNull());

    // Each one's state written into the other: the bytes and the null status go across.
    ASSERT_TRUE(student::WriteStoredPhoto(db, second, *photographed));
    ASSERT_TRUE(student::WriteStoredPhoto(db, first, *empty));
    const auto nowSecond = student::ReadStoredPhoto(db, second);
    EXPECT_EQ(nowSecond->photo.toByteArray(), bytes);
    EXPECT_EQ(nowSecond->status.toString(), QStringLiteral("补拍"));
    const auto nowFirst = student::ReadStoredPhoto(db, first);
    EXPECT_TRUE(nowFirst->photo.isNull());
    EXPECT_TRUE(nowFirst->status.isNull());
    // The other columns stay.
    RecordsetPtr rs = db.OpenQuery(student::SelectRecord(first));
    EXPECT_EQ(rs->CollectText(student::kNameColumn), QStringLiteral("甲"));
    EXPECT_EQ(rs->CollectText(student::kImageColumn), QStringLiteral("a"));

    // A row deleted meanwhile: nothing to read, nothing written, no exception.
    ASSERT_TRUE(db.RunStatement(student::DeleteRecord(first)));
    // A missing row gives an empty optional, unlike a student without a photo, who gives a state
    // whose photo is null.
    EXPECT_FALSE(student::ReadStoredPhoto(db, first));
    EXPECT_FALSE(student::WriteStoredPhoto(db, first, *photographed));
}

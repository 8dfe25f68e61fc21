#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// How far the photographing has come: per class the students and those with a stored
// photo, and whether each record has one. A photo is there when 图片数据 holds bytes,
// whatever 采集状态 says.
class ClassProgress {
  public:
    struct Count {
        int students = 0;
        int photographed = 0;
        int missing() const { return students - photographed; }
    };

    void Clear();
    void AddStudent(const QString& className, qint64 recordId, bool hasPhoto);
    // The classes in the order the class selector shows them.
    void SetClassOrder(const QStringList& classes) { order_ = classes; }
    const QStringList& classOrder() const { return order_; }

    // A photo was stored in, or taken back out of, a record.
    void SetHasPhoto(qint64 recordId, bool hasPhoto);
    bool HasPhoto(qint64 recordId) const;

    Count ClassCount(const QString& className) const;
    Count SchoolCount() const { return school_; }
    // "3  38/42": the class and its count, as the class selector shows it.
    QString ItemText(const QString& className) const;

    // The first class after current in class order (going round) that still has
    // students without a photo; none when every other class is done.
    std::optional<QString> NextClassWithMissing(const QString& current) const;

  private:
    QHash<QString, Count> classes_;
    QHash<qint64, QString> classOf_;
    QHash<qint64, bool> hasPhoto_;
    QStringList order_;
    Count school_;
};

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace roster {

// Finds the student a scanned code names: by picture name (图片命名) first, and when no
// picture name matches, by serial number (序号). Built once from the whole roster,
// so a lookup costs a hash probe, whatever the size of the school.
class ScanLookup {
  public:
    struct Hit {
        QString className;
        qint64 recordId = 0;
        bool bySerial = false;
        // The other classes that have a student with the same code (not chosen).
        QStringList otherClasses;
    };

    void Clear();
    // Records in roster order; within a class the first one stored wins.
    void Add(const QString& className, qint64 recordId, const QString& imageName, const QString& serialNo);
    // The class order that decides between classes (the class selector's order).
    void SetClassOrder(const QStringList& classes);

    // A picture name shared by several classes gives the first class in class order.
    // Serial numbers repeat from class to class: a serial found in preferredClass (the
    // class on screen) is taken from there, otherwise the first class in order.
    std::optional<Hit> Find(const QString& code, const QString& preferredClass = QString()) const;

  private:
    struct Entry {
        QString className;
        qint64 recordId;
    };
    std::optional<Hit> pick(const std::vector<Entry>& entries, const QString& preferredClass, bool bySerial) const;

    QHash<QString, std::vector<Entry>> byImage_;
    QHash<QString, std::vector<Entry>> bySerial_;
    QHash<QString, int> rank_;
};

}  // namespace roster

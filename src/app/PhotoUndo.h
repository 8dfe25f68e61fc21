#pragma once

#include <QString>

#include "db/StoredPhoto.h"

// The photo and status a record had before the last stored photo, so Ctrl+Z can put
// them back exactly. One step: the next stored photo keeps its own record's state in
// place of this one, and undoing uses it up.
class PhotoUndo {
  public:
    void Keep(qint64 recordId, const QString& className, const student::StoredPhoto& before) {
        recordId_ = recordId;
        className_ = className;
        before_ = before;
    }
    void Clear() { recordId_ = 0; }
    bool available() const { return recordId_ != 0; }
    qint64 recordId() const { return recordId_; }
    const QString& className() const { return className_; }
    const student::StoredPhoto& before() const { return before_; }

  private:
    qint64 recordId_ = 0;
    QString className_;
    student::StoredPhoto before_;
};

#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "db/Recordset.h"

class QWidget;

// The program's one connection to the student database, data/stuinfo.db under the
// working directory. Record sets it opens share the connection and stay usable after
// later queries; the connection may be used from the GUI thread and from a worker
// thread, one at a time.
class CAdoDatabase {
  public:
    CAdoDatabase();
    ~CAdoDatabase();
    CAdoDatabase(const CAdoDatabase&) = delete;
    CAdoDatabase& operator=(const CAdoDatabase&) = delete;

    // Path of the database relative to the working directory.
    static QString DefaultPath();

    // Opens DefaultPath(). On failure shows the description in a message box owned by
    // owner and returns false.
    bool Connect(QWidget* owner = nullptr);
    // Opens the given file without showing anything; on failure returns false and
    // leaves the description in *error.
    bool Open(const QString& path, QString* error);
    bool IsConnected() const;
    void Close();

    // Runs a query; values from outside are bound to the "?" placeholders in order,
    // as text. Never throws and shows nothing: on failure the record set returned is
    // not open, and its first use throws.
    RecordsetPtr OpenQuery(const QString& sql, const QStringList& params = {});
    // Runs a statement that returns no rows. Shows nothing; false on failure.
    bool RunStatement(const QString& sql, const QStringList& params = {});

    RecordsetPtr LastRecordset() const;
    // Description of the last failure of OpenQuery or RunStatement.
    QString LastError() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Creates a new station database with both tables, readable by its owner only.
// Refuses (false, with a description) when the file exists already.
bool CreateStudentDatabase(const QString& path, QString* error);

#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A station folder in a temporary directory: data/stuinfo.db with empty tables and the
// two pictures. While it exists the working directory is the station folder; the
// previous one is restored when it goes away.
class TempStation {
  public:
    explicit TempStation(bool withDatabase = true);
    ~TempStation();
    TempStation(const TempStation&) = delete;
    TempStation& operator=(const TempStation&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.filePath(relative); }
    QString databasePath() const { return file(QStringLiteral("data/stuinfo.db")); }

    // Runs SQL directly on the station database (outside the program's connection).
    void exec(const QString& sql) const;
    // Adds a student row; an empty QString() stores NULL.
    void addStudent(const QString& className, const QString& serialNo, const QString& name, const QString& imageName,
                    const QString& status = QString(), const QByteArray& photo = QByteArray()) const;

  private:
    QTemporaryDir dir_;
    QString previousDir_;
};

// Path of a fixture under tests/data.
QString TestData(const QString& relative);
// Runs a program and returns its exit code (-1 if it could not start); output goes to *out.
int RunProgram(const QString& program, const QStringList& args, QString* out = nullptr, int timeoutMs = 60000);

#pragma once

#include <QJsonObject>
#include <QString>
#include <atomic>

#include "cli/Commands.h"
#include "export/PhotoExport.h"

class CAdoDatabase;

// What the commands share: reaching the station, refusing to run, and reporting.
namespace cli {

// Installs the stop handler for the life of a writing command: the first Ctrl-C (or
// SIGTERM) sets the flag, and the command stops after the row or photo in progress.
class StopOnSignal {
  public:
    StopOnSignal();
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;
    const std::atomic<bool>* flag() const;

  private:
    void (*previousInt_)(int) = nullptr;
    void (*previousTerm_)(int) = nullptr;
};

void PrintJson(Context& c, const QJsonObject& object);
// Refuses to run: the message on stderr, and for --json an object saying so on stdout.
int CannotRun(Context& c, const QString& message);
// Connects db to the station of the working directory; otherwise refuses (*code). A
// command that only reads asks for Read: a station file it cannot write is opened for
// reading only, so the command works on a read-only station.
enum class Access { Write, Read };
bool ConnectStation(Context& c, CAdoDatabase& db, int* code, Access access = Access::Write);
QJsonObject StudentJson(const photoexport::Student& s);
QString StudentText(const photoexport::Student& s);
// A positive whole number up to max, without a sign.
bool ParsePositive(const QString& text, int max, int* value);
// A file the command is to write: its folder must exist and it must not be a folder.
QString OutputFileProblem(const QString& path);

}  // namespace cli

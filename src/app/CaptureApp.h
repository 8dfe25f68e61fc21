#pragma once

#include <QString>
#include <functional>

#include "db/AdoDatabase.h"
#include "station/StationFolder.h"

// The application object: takes the station folder (the working directory) for this
// process, starts the imaging support, finds the settings file, connects the one
// student database and runs the main window until it is closed.
class CCaptureApp {
  public:
    CCaptureApp();
    ~CCaptureApp();
    CCaptureApp(const CCaptureApp&) = delete;
    CCaptureApp& operator=(const CCaptureApp&) = delete;

    // The running application object (null before construction and after destruction).
    static CCaptureApp* instance();

    // Start-up; runs the main window modally. Always returns false: when it returns
    // the program ends.
    bool InitInstance();
    // Shut-down; the process's exit code (non-zero when start-up failed).
    int ExitInstance();

    // Exit code of a copy refused because another one has the station open.
    static constexpr int kStationBusy = 4;

    CAdoDatabase& db() { return db_; }
    // The station of this process: the working directory when the object was made.
    station::Station& station() { return station_; }
    const QString& configPath() const { return configPath_; }

    // Asks the operator for the database password (the text says for whom); false when
    // the operator declined. A QInputDialog unless a test put another function here.
    using PasswordPrompt = std::function<bool(const QString& text, QString* password)>;
    static PasswordPrompt& passwordPrompt();

  private:
    bool TakeStation();
    // Opens the station's database. A server that does not answer may be retried, a
    // password the server asks for is prompted for (and kept in memory only).
    bool ConnectDatabase();

    station::Station station_;
    CAdoDatabase db_;
    QString configPath_;
    bool imagingStarted_ = false;
    int exitCode_ = 0;
};

#pragma once

#include <QString>

#include "db/DbError.h"
#include "station/Station.h"

class CAdoDatabase;

namespace station {

// One station folder as the window and every command see it: where it is, its settings
// file, which database it uses and the name it stamps photos with. The window and the
// commands decide these through this object only, whatever their working directory is.
// config.ini is read when the object is made.
class Station {
  public:
    // The station in dir; empty: the working directory. A relative dir is taken from the
    // working directory; an existing folder is named as the system resolves it.
    explicit Station(const QString& dir = QString());
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The folder, as an absolute path.
    const QString& folder() const { return folder_; }
    QString configPath() const;
    // data/stuinfo.db of the folder, whether or not it exists.
    QString databaseFile() const;
    // [database] url= of config.ini when it names a PostgreSQL server, else empty.
    const QString& serverUrl() const { return serverUrl_; }
    bool onServer() const { return !serverUrl_.isEmpty(); }
    // What CAdoDatabase::Open takes for this station: serverUrl(), else databaseFile().
    QString databaseAddress() const;
    // [database] station= of config.ini, else host name and folder name.
    const QString& name() const { return name_; }

    // True for a station: one on a server (config.ini names it) or one with its file.
    bool isStation() const;
    // Why the folder is no station, for the operator; empty for a station.
    QString notStationReason() const;

    // Opens the station's database into db under the station's name, with the password
    // given (none: libpq's ~/.pgpass, PGPASSFILE or PGPASSWORD). Shows and asks nothing:
    // false with a description for the operator in *error (never holding the password)
    // and what went wrong in *fault (Other for a folder that is no station). readOnly
    // for a caller that only reads: a station file is opened for reading only, so a
    // station folder this user cannot write still serves it.
    bool OpenDatabase(CAdoDatabase& db, QString* error, const QString& password = {}, ConnectFault* fault = nullptr,
                      bool readOnly = false) const;

    // Takes the station's lock (see Lock) for a caller that writes, without waiting;
    // held until ReleaseLock or the object goes away. holder names the caller for the
    // message another writer is refused with (see Lock::HolderOf).
    Lock::Result TakeLock(QString* error = nullptr, const QString& holder = {});
    void ReleaseLock() { lock_.Release(); }
    bool locked() const { return lock_.held(); }

  private:
    QString folder_;
    QString serverUrl_;
    QString unusableUrl_;  // a url= that names no server: reported when there is no file
    QString name_;
    Lock lock_;
};

}  // namespace station

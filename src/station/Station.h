#pragma once

#include <QString>

// A station folder: the working directory the program runs in.
namespace station {

// The file whose lock marks a station as open: data/.lock under dir.
QString LockPath(const QString& dir);

// Use of a station folder by one process at a time: an exclusive flock on
// data/.lock, released when the object goes away and by the system when the process
// ends, however it ends. Two locks of one station conflict also within one process.
class Lock {
  public:
    enum class Result {
        Acquired,
        Busy,         // another process (or another Lock) holds the station
        Unavailable,  // no lock file can be opened or locked there (no data folder,
                      // a file system without locks); the station is not protected
    };

    Lock() = default;
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Takes the lock of the station folder dir without waiting; a lock held already is
    // released first. For Unavailable, *error (if given) says why. holder says who holds
    // it, for the message a refused second writer gets ("拍照窗口", "命令 import"): it is
    // written into the lock file with this process's id once the lock is taken.
    Result Acquire(const QString& dir, QString* error = nullptr, const QString& holder = {});
    void Release();
    bool held() const { return fd_ >= 0; }

    // Who holds the lock of dir, as its holder wrote it, with its process id:
    // "命令 import（进程 1234）". Empty when that cannot be known (an older program, a
    // holder that has not written yet, a process that is gone).
    static QString HolderOf(const QString& dir);

  private:
    int fd_ = -1;
};

// What the window writes as the holder of its station.
inline const QString kWindowHolder = QStringLiteral("拍照窗口");

// Creates dir (if needed) with data/stuinfo.db (empty tables info and infomb),
// data/back.bmp, data/shou.gif, help.mht and a config.ini holding 25 x 35 mm at
// 300 dpi. Files that exist already are kept; an existing database makes it fail
// without changing anything, and so does a station that a running program holds
// (see Lock). The data folder and the database are readable by their owner only.
// With a databaseUrl (postgresql://...), the station uses that server instead of a file
// of its own: the roster tables are created there where they are missing (existing ones
// and their rows are kept) and config.ini gets [database] url=. A failure removes what
// this call made (files, and the folders it made that are empty again), never what was
// there before, and says why in *error (never showing a password of the address).
bool Initialize(const QString& dir, QString* error, const QString& databaseUrl = {});

}  // namespace station

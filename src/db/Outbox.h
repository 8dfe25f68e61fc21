#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

class CAdoDatabase;

// Photos taken while the shared database server could not be reached, kept in a SQLite
// file of the station (data/outbox.db) until they are sent. Every photo is on disk
// before Add returns; Send stores them in the order they were taken, each with the
// conflict check its shutter read, and removes each one only once it is stored. A photo
// found stored already by this station (the program ended between the store and its
// removal) is not stored twice.
class COutbox {
  public:
    struct Entry {
        qint64 sequence = 0;
        qint64 recordId = 0;
        qint64 revision = 0;  // the revision the station read
        QString takenAt;      // UTC, ISO 8601: the stamp the photo is stored with
        QByteArray jpeg;
    };
    struct Conflict {
        Entry entry;
        QString station;  // who stored the photo found
        QString storedAt;
        qint64 revision = 0;  // the revision found
    };
    struct SendResult {
        int stored = 0;
        QList<qint64> storedIds;    // the rows the photos stored went to
        int gone = 0;               // students deleted meanwhile: dropped
        QList<Conflict> conflicts;  // left in the outbox for the operator (Resolve)
        bool serverAway = false;    // the server went away again; the rest waits
        QString error;              // any other failure; the rest waits
    };

    COutbox();
    ~COutbox();
    COutbox(const COutbox&) = delete;
    COutbox& operator=(const COutbox&) = delete;

    static QString DefaultPath();  // data/outbox.db under the working directory

    // Opens (creating when missing) the outbox file; false with the reason in *error.
    bool Open(const QString& path, QString* error);
    // takenAt (UTC, ISO 8601; empty: now) is the stamp the photo is stored with: the one
    // its first attempt used, so a photo that attempt stored after all is known as this
    // station's own when it is sent.
    bool Add(qint64 recordId, qint64 revision, const QByteArray& jpeg, QString* error,
             const QString& takenAt = QString());
    // How many photos wait (those left for the operator included).
    int Count() const;
    // Sends the waiting photos, oldest first. A photo that finds another station's
    // stays and is reported, and the rest are sent; it is reported again by the next
    // Send until it is resolved.
    SendResult Send(CAdoDatabase& db);
    // The operator's choice for a conflict: replace stores the photo over the one found
    // (against its revision), otherwise the photo found stays. Either way the entry
    // leaves the outbox once that is done. Throws CDbError from the store.
    bool Resolve(CAdoDatabase& db, const Conflict& conflict, bool replace, QString* error);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

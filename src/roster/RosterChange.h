#pragma once

#include <QMetaType>
#include <QString>
#include <vector>

#include "db/RosterTable.h"

namespace roster {

// One student as the roster holds it: the texts, whether a photo is stored, its
// revision and stamp, and the checks of the latest photo.
using Student = student::RosterRow;

// Who made a change. The roster treats every change the same way; the window tells
// the operator about some of them (another station's photo, an undo).
enum class Origin {
    Load,          // the roster read from the database (start, reload after a dialog)
    ThisStation,   // a photo stored here
    OtherStation,  // a photo another station stored (heard from the server)
    Outbox,        // a photo kept while the server was away, sent now
    Undo,          // a photo taken back
    Import,        // rows an import added or changed
    Edit,          // rows the edit dialog changed
    Check,         // the checks of a stored photo were recorded
};

// Everything that changes the roster reaches the model as one of these, whoever made it.
struct Change {
    enum class Kind {
        Rows,     // rows as stored now: each replaces the row of its identity, or is new
        Removed,  // rows deleted: their identities
        Roster,   // the whole roster as stored now (rows in roster order)
    };
    Kind kind = Kind::Rows;
    Origin origin = Origin::Load;
    std::vector<Student> rows;
    std::vector<qint64> removed;
};

}  // namespace roster

Q_DECLARE_METATYPE(roster::Change)

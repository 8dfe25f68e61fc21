#pragma once

#include <QString>
#include <optional>

// Tells a code scanner from a person at the keyboard. A USB barcode or QR scanner is a
// keyboard that types a whole code and Enter within a few milliseconds; a person leaves
// far more time between keys. A scan is a run of characters each following the one
// before within kMaxGapMs, ended by Enter within the same gap. Times are milliseconds
// of one steady clock.
class ScanDetector {
  public:
    // Scanners send their keys a few milliseconds apart; even a fast typist's keys,
    // rolled over, are rarely closer than 50 ms, and never a whole code with its Enter.
    static constexpr qint64 kMaxGapMs = 35;
    // A single character and Enter can be two keys a person rolls over.
    static constexpr int kMinLength = 2;
    // A code longer than this is no student's: the run is not a scan (and the text
    // held for it stays small whatever a device sends).
    static constexpr int kMaxLength = 128;

    // A character key at time t. True when it continues a run (it came within the gap
    // of the key before), so it belongs to a scan if Enter ends the run in time.
    bool AddText(const QString& text, qint64 t);
    // Enter at time t: the run's text when the run is a scan. The run ends either way.
    std::optional<QString> Enter(qint64 t);
    // True while a run is going on at time t (its last key within the gap).
    bool InRun(qint64 t) const;
    void Reset();

  private:
    QString text_;
    qint64 last_ = -1;
    bool tooLong_ = false;
};

#pragma once

#include <QElapsedTimer>
#include <QString>

namespace cli {

// A progress bar on stderr, drawn only when stderr is a terminal (a script that
// captures the output sees none of it), at most ten times a second.
class ProgressBar {
  public:
    explicit ProgressBar(const QString& label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Start(int total);
    void Set(int done);
    // Draws the last state and ends the line.
    void Finish();

  private:
    void Draw();

    QString label_;
    bool enabled_;
    bool drawn_ = false;
    int total_ = 0;
    int done_ = 0;
    QElapsedTimer sinceDraw_;
};

}  // namespace cli

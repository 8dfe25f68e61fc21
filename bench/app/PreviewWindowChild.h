#pragma once

#include <QString>

// The child of preview_window_bench: the station's main window in the station folder
// dir, shown on the display the parent gave it and driven by one-line commands on
// stdin, each answered with one line on stdout:
//   open NAME   open the camera of that name          -> "opened" or "failed <messages>"
//   close       close the camera                       -> "closed"
//   size        the size the video is shown at         -> "W H"
//   count       "CPU_SECONDS DELIVERED PAINTED OTHER_PAINTS ANALYSED [Class=n ...]": the
//               process's CPU (user + system), the frames the camera delivered and the
//               preview painted, paints of other widgets and their classes, frames analysed
//   shot FILE   save the window as a picture            -> "shot"
//   quit
// With QUORVEL_BENCH_HOLD=seconds it first keeps its first camera open that long and
// answers "holding" (for perf record -p).
int RunPreviewWindow(const QString& dir, const QString& holdCamera);

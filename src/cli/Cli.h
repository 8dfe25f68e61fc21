#pragma once

// The program's command line. Arguments are read before any window-system object
// exists, so commands, --help and wrong arguments need no display.
namespace cli {

inline constexpr int kDone = 0;       // done
inline constexpr int kProblems = 1;   // done, with problems that were listed
inline constexpr int kCannotRun = 2;  // bad arguments, no station, no database: nothing changed

// True when the arguments ask for the window: none, "--station DIR", and the window
// system's own options (-platform NAME and the like).
bool WantsWindow(int argc, char** argv);

// Runs a command (or --help, --version, --init-station) with a core application only;
// returns the process's exit code.
int Main(int argc, char** argv);

}  // namespace cli

#pragma once

// An X server of a benchmark's own, on a display it chooses itself (Xvfb -displayfd), so
// that a window can be measured as it is shown on a real X server.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// In a child just forked: it ends with the benchmark, also when the benchmark is killed
// (scripts/bench.sh ends one that runs too long), instead of staying behind.
inline void EndWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        _exit(1);
    }
}

// The command line of a process, its words joined by spaces; empty when it has gone.
inline std::string CommandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : text) {
        if (c == '\0') {
            c = ' ';
        }
    }
    return text;
}

// Ends a child this benchmark started, after making sure the process is still that
// program (its first word ends in program), and waits for it.
inline void EndChild(pid_t pid, const std::string& program) {
    if (pid <= 0) {
        return;
    }
    const std::string command = CommandLineOf(pid);
    const std::string first = command.substr(0, command.find(' '));
    if (first.size() >= program.size() && first.compare(first.size() - program.size(), program.size(), program) == 0) {
        kill(pid, SIGTERM);
    }
    waitpid(pid, nullptr, 0);
}

// Starts /usr/bin/Xvfb (its messages go to /dev/null); the display number, or -1. *pid
// is the server's process, to be ended with EndChild(*pid, "Xvfb").
inline int StartXvfb(pid_t* pid) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t parent = getpid();
    *pid = fork();
    if (*pid == 0) {
        EndWithParent(parent);
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        text += c;
    }
    close(fds[0]);
    return text.empty() ? -1 : std::atoi(text.c_str());
}

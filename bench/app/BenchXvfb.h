#pragma once

// An X server of a benchmark's own, on a display it chooses itself (Xvfb -displayfd), so
// that a window can be measured as it is shown on a real X server.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Starts /usr/bin/Xvfb (its messages go to /dev/null); the display number, or -1. *pid
// is the server's process, to be ended with kill() and waited for.
inline int StartXvfb(pid_t* pid) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    *pid = fork();
    if (*pid == 0) {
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

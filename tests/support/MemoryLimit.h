#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QtGlobal>
#include <cstdio>
#include <string>

// Running a hostile case in a child process whose address space may grow by a given
// amount, so that a reader that fills memory fails its test (out of memory, or killed)
// instead of taking the machine down with it.
namespace memlimit {

// True in a sanitizer build: its shadow memory needs terabytes of address space, so no
// limit is set there (the case still runs).
bool UnderSanitizer();

// The process's address space in bytes now.
qint64 AddressSpace();

// Lets the address space grow by at most bytes from now on (RLIMIT_AS).
void LimitGrowth(qint64 bytes);

// The child's side of EXPECT_WITHIN_MEMORY: limits the growth, runs body and ends the
// process, with status 0 when body returned an empty text (else that text on stderr).
template <typename Body>
[[noreturn]] void RunAndExit(qint64 bytes, const Body& body) {
    LimitGrowth(bytes);
    const std::string why = body();
    if (!why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::fflush(stderr);
        ::_exit(1);
    }
    ::_exit(0);
}

}  // namespace memlimit

// Runs body (a callable returning std::string: empty when every check held, else what
// went wrong) in a child process that re-runs this test up to here (GoogleTest's
// thread-safe death test style, so this process's threads do not matter), with its
// address space limited to bytes more than it holds when body starts. The test fails
// when the child does not return an empty text and exit normally.
#define EXPECT_WITHIN_MEMORY(bytes, body)                                                     \
    do {                                                                                      \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                       \
        EXPECT_EXIT(memlimit::RunAndExit((bytes), (body)), ::testing::ExitedWithCode(0), ""); \
    } while (false)

#!/bin/sh
# Installs what is missing, then runs every check, the quick ones first:
#   format  every tracked C++ file against .clang-format (scripts/check-format.sh)
#   build   the program, tests and benchmarks with warnings as errors, with
#           AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
#   tests   the whole suite headless through CTest, under both sanitizers
#   tidy    clang-tidy over the program's sources (scripts/tidy.sh), on that build's
#           compile database and generated files
#   tsan    the threaded tests (CTest label "threads") built with ThreadSanitizer
#           (build-tsan/)
# The suite runs once, under the sanitizers: a build without them would compile and run
# the same tests a second time.
# Sanitizer suppressions (system libraries only) are in tests/sanitizers/.
# For local use, steps can be skipped: QUORVEL_SKIP_FORMAT=1, QUORVEL_SKIP_TIDY=1,
# QUORVEL_SKIP_TSAN=1, QUORVEL_SKIP_ASAN=1 (build and run the suite without sanitizers,
# in build/, which is quicker), or QUORVEL_SKIP_SANITIZERS=1 for both. .ci/run clears
# these, so CI runs everything.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
jobs=${QUORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
supp="$root/tests/sanitizers"
# ccache (when installed) shares its entries between clones in different folders: paths
# under the clone are hashed relative to it, and the folder itself is not hashed.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
started=$(date +%s)

skipped() {
    eval "value=\${$1:-}"
    # shellcheck disable=SC2154
    [ "$value" = 1 ]
}
step() {
    echo "== $1 ($(($(date +%s) - started)) s)"
}

if ! skipped QUORVEL_SKIP_FORMAT; then
    step "format"
    "$root/scripts/check-format.sh"
fi

if skipped QUORVEL_SKIP_SANITIZERS; then
    QUORVEL_SKIP_ASAN=1
    QUORVEL_SKIP_TSAN=1
fi

if skipped QUORVEL_SKIP_ASAN; then
    build="$root/build"
    step "build"
    "$root/scripts/build.sh" "$build" -DQUORVEL_WERROR=ON
    step "tests"
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
else
    build="$root/build-asan"
    step "build with AddressSanitizer + UndefinedBehaviorSanitizer"
    "$root/scripts/build.sh" "$build" -DQUORVEL_WERROR=ON -DQUORVEL_SANITIZE=address
    step "tests under AddressSanitizer + UndefinedBehaviorSanitizer"
    # Exact stacks for every allocation (fast_unwind_on_malloc=0): GLib has no frame
    # pointers, and the leak suppression needs the frames below its g_malloc.
    ASAN_OPTIONS="detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1:detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0" \
    LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp" \
        ctest --test-dir "$build" --output-on-failure -j "$jobs"
fi

if ! skipped QUORVEL_SKIP_TIDY; then
    step "clang-tidy"
    QUORVEL_JOBS=$jobs "$root/scripts/tidy.sh" "$build"
fi

if ! skipped QUORVEL_SKIP_TSAN; then
    step "ThreadSanitizer build of the threaded tests"
    cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=thread \
        -DQUORVEL_BUILD_BENCH=OFF >/dev/null
    # The tests labelled "threads" are each built from the target of the same name.
    threaded=$(ctest --test-dir "$root/build-tsan" -N -L threads | sed -n 's/^ *Test *#[0-9]*: *//p')
    if [ -z "$threaded" ]; then
        echo "no tests labelled threads" >&2
        exit 1
    fi
    # shellcheck disable=SC2086
    cmake --build "$root/build-tsan" -j "$jobs" --target $threaded
    step "threaded tests under ThreadSanitizer"
    # ignore_noninstrumented_modules: Qt, GLib and GStreamer are not instrumented; see
    # tests/sanitizers/tsan.supp for what that hides and what stays checked.
    TSAN_OPTIONS="suppressions=$supp/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=1:second_deadlock_stack=1" \
        ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -L threads
fi
step "all checks passed"

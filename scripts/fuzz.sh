#!/bin/sh
# Builds the libFuzzer targets with clang and runs them.
#   scripts/fuzz.sh [TARGET|all] [SECONDS]       run each target for SECONDS (default 60)
#   scripts/fuzz.sh --merge [TARGET|all]         shrink the run's corpus into fuzz/corpus/
#   scripts/fuzz.sh --list
# TARGET is one of the names in fuzz/CMakeLists.txt (sheet_reader, xlsx_reader, csv_reader, row_line, profile,
# list_columns, photo_bytes). Each run starts from fuzz/corpus/<target>/ and the test
# fixtures, keeps what it finds in fuzz/out/<target>/corpus/ and writes crashing
# inputs to fuzz/out/<target>/. The build folder is $QUORVEL_FUZZ_BUILD (default
# build-fuzz/). After each run the fuzzer's final figures are printed. Two targets can
# run at once: the second with QUORVEL_FUZZ_NO_BUILD=1. QUORVEL_FUZZ_FLAGS adds libFuzzer
# flags to a run, for example -len_control=0 to try the largest inputs from the start.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_FUZZ_BUILD:-"$root/build-fuzz"}
jobs=${QUORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=$(sed -n 's/^set(QUORVEL_FUZZ_TARGETS \(.*\))$/\1/p' "$root/fuzz/CMakeLists.txt")

merge=0
case "${1:-}" in
    --list) echo "$targets" | tr ' ' '\n'; exit 0 ;;
    --merge) merge=1; shift ;;
esac
which=${1:-all}
seconds=${2:-60}
[ "$which" = all ] && which=$targets
for t in $which; do
    case " $targets " in
        *" ${t%_fuzz} "*) ;;
        *) echo "unknown fuzz target $t (known: $targets)" >&2; exit 2 ;;
    esac
done

# QUORVEL_FUZZ_NO_BUILD=1 runs what is built (for a second run beside a first one).
if [ "${QUORVEL_FUZZ_NO_BUILD:-}" != 1 ]; then
    CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF >/dev/null
    names=""
    for t in $which; do names="$names ${t%_fuzz}_fuzz"; done
    # shellcheck disable=SC2086
    cmake --build "$build" -j "$jobs" --target $names >/dev/null
fi

# Inputs grow up to 2 MB: a hostile workbook shows what it costs a reader at that size
# (a quadratic read, a far cell multiplied by a sheet listed many times).
max_len=2097152

# Seeds besides the committed corpus: the fixtures that hold what each reader reads.
seeds() {
    case "$1" in
        sheet_reader) find "$root/tests/data" -name '*.xls' -size -200k ;;
        photo_bytes) find "$root/tests/data" "$root/res/station" \( -name '*.jpg' -o -name '*.gif' -o -name '*.bmp' \) -size -200k ;;
    esac
}

# Leak suppressions: the tests' (system libraries' load-time allocations) and the
# fuzzing-only ones; both need exact allocation stacks, as GLib has no frame pointers.
cat "$root/tests/sanitizers/lsan.supp" "$root/tests/sanitizers/lsan-fuzz.supp" >"$build/lsan.supp"
export LSAN_OPTIONS="suppressions=$build/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="fast_unwind_on_malloc=0:${ASAN_OPTIONS:-}"

for t in $which; do
    t=${t%_fuzz}
    out="$root/fuzz/out/$t"
    mkdir -p "$out/corpus" "$out/seeds"
    seeds "$t" | while read -r f; do cp "$f" "$out/seeds/"; done
    if [ "$merge" -eq 1 ]; then
        # Keeps the smallest set of inputs that reaches all the coverage found so far,
        # from inputs of at most 32 KB, so the committed corpus stays small.
        rm -rf "$out/merged" "$out/candidates" && mkdir -p "$out/merged" "$out/candidates"
        find "$root/fuzz/corpus/$t" "$out/corpus" "$out/seeds" -type f -size -33k \
            -exec cp {} "$out/candidates/" \;
        "$build/fuzz/${t}_fuzz" -merge=1 "$out/merged" "$out/candidates" >"$out/merge.log" 2>&1
        # The tests replay the corpus with the tests' suppressions only: an input that
        # trips a fuzzing-only suppression (a system library's leak) stays out.
        for f in "$out/merged"/*; do
            if ! LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" "$build/fuzz/${t}_fuzz" "$f" \
                >/dev/null 2>&1; then
                echo "$t: left out $(basename "$f"), which fails outside the fuzzer's suppressions"
                rm -f "$f"
            fi
        done
        rm -rf "$root/fuzz/corpus/$t" && mv "$out/merged" "$root/fuzz/corpus/$t"
        echo "$t: $(ls "$root/fuzz/corpus/$t" | wc -l) inputs, $(du -sk "$root/fuzz/corpus/$t" | cut -f1) KB in fuzz/corpus/$t"
        continue
    fi
    echo "== $t: $seconds s"
    # Exit code 0 after the time is up; a crash stops the run and leaves crash-* in $out.
    status=0
    # shellcheck disable=SC2086  # QUORVEL_FUZZ_FLAGS is a list of flags
    "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=2048 \
        -max_len="$max_len" -keep_seed=1 ${QUORVEL_FUZZ_FLAGS:-} -artifact_prefix="$out/" \
        "$out/corpus" "$root/fuzz/corpus/$t" "$out/seeds" \
        >"$out/run.log" 2>&1 || status=$?
    grep -E '^#[0-9]+[[:space:]]+DONE' "$out/run.log" | tail -1 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$out/run.log" || true
    if [ "$status" -ne 0 ]; then
        echo "$t: the fuzzer stopped with status $status; see $out/run.log and $out/crash-* $out/timeout-* $out/oom-*" >&2
        grep -E '^==[0-9]+==ERROR|^SUMMARY|deadly signal|Test unit written' "$out/run.log" | head -5 >&2 || true
        exit 1
    fi
done

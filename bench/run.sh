#!/usr/bin/env bash
# Builds the benchmarks (Release, build/bench) and the Windows library with
# its benchmark (build/bench-win), counts each turn's instructions under
# callgrind, runs every turn benchmark pinned to one CPU and prints the
# table of figures, then the Windows target's under Wine. Extra arguments go
# to the native benchmark program, e.g.
#   bench/run.sh --benchmark_repetitions=20
. "$(dirname "$0")/../tools/preamble.sh"

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
# The Windows benchmark replays the calls that the native build recorded.
cmake --preset bench-windows \
    -DTORVASIN_BENCH_REPLAYS="$root/build/bench/bench/GeneratedReplays.cpp" >/dev/null
cmake --build --preset bench-windows --target Torvasin torvasin_bench_wine >/dev/null

# One CPU away from the first ones, where the system is busiest.
pin=()
if [ "$(nproc)" -gt 2 ]; then pin=(taskset -c 2); fi

# Instructions per turn: the counts do not depend on the machine's load.
counts=build/bench/callgrind
rm -rf "$counts.partial"
mkdir -p "$counts.partial"
valgrind --tool=callgrind --collect-atstart=no \
    --callgrind-out-file="$counts.partial/callgrind.out" \
    build/bench/torvasin_bench --count-instructions >"$counts.partial/valgrind.log" 2>&1 || {
    echo "run.sh: callgrind failed, see $counts.partial/valgrind.log" >&2
    exit 1
}
rm -rf "$counts"
mv "$counts.partial" "$counts"

"${pin[@]}" build/bench/torvasin_bench \
    --benchmark_min_time=0.1 --benchmark_repetitions=10 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --windows-dll=build/bench-win/Torvasin.dll --instructions="$counts/callgrind.out" "$@"

# SSE2 and later use the xmm registers: the DLL must run on any i686.
if i686-w64-mingw32-objdump -d build/bench-win/Torvasin.dll | grep -q '%xmm'; then
    echo "Goal: no SSE2 or later in Torvasin.dll: MISSED (it uses xmm registers)"
else
    echo "Goal: no SSE2 or later in Torvasin.dll: met (no xmm register in its code)"
fi

tools/wine-session.sh start build/bench-win
trap 'tools/wine-session.sh stop build/bench-win' EXIT
"${pin[@]}" cmake/wine-run.sh build/bench-win/torvasin_bench_wine.exe

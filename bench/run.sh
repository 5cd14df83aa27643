#!/usr/bin/env bash
# Builds the benchmarks (Release, build/bench) and the Windows library
# (build/bench-win), runs every turn benchmark pinned to one CPU and prints
# the table of figures. Extra arguments go to the benchmark program, e.g.
#   bench/run.sh --benchmark_repetitions=20
. "$(dirname "$0")/../tools/preamble.sh"

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
cmake --preset bench-windows >/dev/null
cmake --build --preset bench-windows >/dev/null

# One CPU away from the first ones, where the system is busiest.
pin=()
if [ "$(nproc)" -gt 2 ]; then pin=(taskset -c 2); fi
exec "${pin[@]}" build/bench/torvasin_bench \
    --benchmark_min_time=0.1 --benchmark_repetitions=10 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --windows-dll=build/bench-win/Torvasin.dll "$@"

#!/usr/bin/env bash
# bench/match_jobs.sh on a tiny match: its last line gives the ratio as a
# number a reader and a program both take (0.6830, never .6830), whatever
# the locale.
# Usage: bench_ratio_test.sh SOURCE ARENA
set -euo pipefail
out=$(LC_ALL=C "$1/bench/match_jobs.sh" "$2" 1 2 4)
last=$(printf '%s\n' "$out" | tail -n 1)
if ! [[ $last =~ ^ratio\ to\ [0-9]+\ x\ one\ job:\ [0-9]+\.[0-9]{4}$ ]]; then
    echo "bench/match_jobs.sh ends with '$last', not a ratio of four decimals" >&2
    exit 1
fi
echo "$last"

#!/usr/bin/env bash
# bench/match_jobs.sh on a tiny match: its ratios (the jobs' against one
# job's, the sandbox's against none) are numbers a reader and a program
# both take (0.6830, never .6830), whatever the locale.
# Usage: bench_ratio_test.sh SOURCE ARENA
set -euo pipefail
out=$(LC_ALL=C "$1/bench/match_jobs.sh" "$2" 1 2 4)
for pattern in '^ratio to [0-9]+ x one job: ' '^sandboxed to not: '; do
    line=$(printf '%s\n' "$out" | grep -E "$pattern" || true)
    if ! [[ $line =~ ${pattern}[0-9]+\.[0-9]{4}$ ]]; then
        echo "bench/match_jobs.sh prints '${line:-no such line}' for '$pattern', not a ratio of four decimals" >&2
        exit 1
    fi
    echo "$line"
done

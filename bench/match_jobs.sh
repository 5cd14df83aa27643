#!/usr/bin/env bash
# Games a second of `torvasin-arena match` with one job and with --jobs at
# the machine's cores: REPS alternated repetitions of each (the machine's
# other load falls on both alike), each a fixed match of Torvasin against a
# copy of itself in the default world. Prints the median and the spread
# (least to most) of each, and the ratio of the parallel median to cores x
# the single median. Nothing else should run on the machine for a figure
# that means anything; uptime's load is printed before and after. Then the
# sandbox's cost, side by side: the parallel match with --no-sandbox and
# without it, REPS alternated repetitions each, and the ratio of the
# medians (sandboxed over not).
#
# Usage: bench/match_jobs.sh ARENA [REPS] [SEEDS_SINGLE] [SEEDS_PARALLEL]
set -euo pipefail
arena=$1 reps=${2:-5} single=${3:-40} parallel=${4:-400}
# shellcheck source=bench/paired.sh
source "$(dirname "$0")/paired.sh" "$arena"
cp "$(dirname "$arena")/Torvasin.so" "$work/copy.so"
rate() { # JOBS SEEDS [OPTION]: games a second of one match
    local start end
    start=$(date +%s.%N)
    "$arena" match --kind "Amber=$(dirname "$arena")/Torvasin.so" --kind "Cobalt=$work/copy.so" \
        --runs "$2" --jobs "$1" --quiet ${3:+"$3"} >/dev/null
    end=$(date +%s.%N)
    echo "$2 * 2 / ($end - $start)" | bc -l
}
echo "load before: $(uptime)"
ones=() manys=()
for _ in $(seq "$reps"); do
    ones+=("$(rate 1 "$single")")
    manys+=("$(rate "$cores" "$parallel")")
done
echo "load after: $(uptime)"
# The processor time a game takes, the same with both when the parallel
# rate falls short only for want of free cores (others' load).
cpu() { # JOBS SEEDS
    /usr/bin/time -f "%U %S" "$arena" match --kind "Amber=$(dirname "$arena")/Torvasin.so" \
        --kind "Cobalt=$work/copy.so" --runs "$2" --jobs "$1" --quiet 2>&1 >/dev/null |
        awk -v games="$(($2 * 2))" '{ printf "%.1f ms of processor time a game", ($1 + $2) * 1000 / games }'
}
echo "--jobs 1: $(summary games/s "${ones[@]}"); $(cpu 1 "$single")"
echo "--jobs $cores: $(summary games/s "${manys[@]}"); $(cpu "$cores" "$parallel")"
LC_ALL=C printf "ratio to %s x one job: %.4f\n" "$cores" "$(echo "$(median "${manys[@]}") / ($cores * $(median "${ones[@]}"))" | bc -l)"
sandboxed=() bare=()
for _ in $(seq "$reps"); do
    sandboxed+=("$(rate "$cores" "$parallel")")
    bare+=("$(rate "$cores" "$parallel" --no-sandbox)")
done
echo "--jobs $cores, the sandbox on: $(summary games/s "${sandboxed[@]}")"
echo "--jobs $cores, --no-sandbox: $(summary games/s "${bare[@]}")"
LC_ALL=C printf "sandboxed to not: %.4f\n" "$(echo "$(median "${sandboxed[@]}") / $(median "${bare[@]}")" | bc -l)"

#!/usr/bin/env bash
# Runs a second of `torvasin-arena sweep` with one job and with --jobs at the
# machine's cores: REPS alternated repetitions of each (the machine's other
# load falls on both alike). The experiment is 1,000 short runs, 10 points
# (the default world's organisms 50 to 140, two kinds of Torvasin, 200 ticks)
# x 100 replicates, played whole each time. Prints the median and the spread
# (least to most) of each, the processor time a run takes with each, the
# ratio of the parallel median to cores x the single median, and the wall
# time of one run played by the arena on its own for comparison. Nothing else
# should run on the machine for a figure that means anything; uptime's load
# is printed before and after.
#
# Usage: bench/sweep_jobs.sh ARENA [REPS]
set -euo pipefail
arena=$1 reps=${2:-5}
# shellcheck source=bench/paired.sh
source "$(dirname "$0")/paired.sh" "$arena"
cp "$(dirname "$arena")/Torvasin.so" "$work/Torvasin.so"
cat >"$work/sweep.toml" <<'TOML'
[design]
replicates = 100
[factors]
organisms = { min = 50, max = 140, step = 10 }
TOML
rate() { # JOBS: runs a second of the whole sweep, its plan and tables included
    local start end
    start=$(date +%s.%N)
    (cd "$work" && "$arena" sweep sweep.toml --table table.csv --manifest manifest.json \
        --jobs "$1" >/dev/null)
    end=$(date +%s.%N)
    echo "1000 / ($end - $start)" | bc -l
}
echo "load before: $(uptime)"
ones=() manys=()
for _ in $(seq "$reps"); do
    ones+=("$(rate 1)")
    manys+=("$(rate "$cores")")
done
echo "load after: $(uptime)"
alone() { # the wall time of 100 runs, each the arena alone, one after the other
    local start end
    start=$(date +%s.%N)
    for seed in $(seq 100); do
        (cd "$work" && "$arena" --organisms 100 --seed "$seed" --no-svg --quiet \
            --summary one.csv >/dev/null)
    done
    end=$(date +%s.%N)
    echo "$end $start" | awk '{ printf "%.1f ms a run", ($1 - $2) * 10 }'
}
# The processor time a run takes, the same with both when the parallel
# rate falls short only for want of free cores (others' load).
cpu() { # JOBS
    (cd "$work" && /usr/bin/time -f "%U %S" "$arena" sweep sweep.toml --table table.csv \
        --manifest manifest.json --jobs "$1" 2>&1 >/dev/null |
        awk '{ printf "%.1f ms of processor time a run", ($1 + $2) }')
}
echo "--jobs 1: $(summary runs/s "${ones[@]}"); $(cpu 1)"
echo "--jobs $cores: $(summary runs/s "${manys[@]}"); $(cpu "$cores")"
echo "one run of the arena on its own, one after the other: $(alone)"
echo "ratio to $cores x one job: $(echo "$(median "${manys[@]}") / ($cores * $(median "${ones[@]}"))" | bc -l | cut -c1-5)"

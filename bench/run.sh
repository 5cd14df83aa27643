#!/usr/bin/env bash
# Builds the benchmarks (Release, build/bench) and the Windows library
# (build/bench-win), runs every turn benchmark on an idle CPU (or unpinned
# when none is idle) and prints the table of figures. Warns when the run's
# wall time and CPU time disagree: then something else took the CPU and the
# figures are not to be trusted. Extra arguments go to the benchmark
# program, e.g.
#   bench/run.sh --benchmark_repetitions=20
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh

log=$(mktemp)
trap 'rm -f "$log"' EXIT
step() {
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "bench: failed: $*" >&2
        exit 1
    fi
}
step cmake --preset bench
step cmake --build --preset bench
step cmake --preset bench-windows
step cmake --build --preset bench-windows

# Idle time of each CPU this process may use, over half a second, from
# /proc/stat; the idlest one if it was at least 90 % idle.
allowed=$(taskset -cp $$ | sed 's/.*: //')
idle_cpu() {
    local before after
    before=$(grep '^cpu[0-9]' /proc/stat)
    sleep 0.5
    after=$(grep '^cpu[0-9]' /proc/stat)
    paste <(echo "$before") <(echo "$after") | awk -v allowed="$allowed" '
        BEGIN {
            n = split(allowed, ranges, ",")
            for (i = 1; i <= n; i++) {
                m = split(ranges[i], ends, "-")
                for (c = ends[1]; c <= (m > 1 ? ends[2] : ends[1]); c++) ok[c] = 1
            }
        }
        {
            cpu = substr($1, 4) + 0
            if (!(cpu in ok)) next
            half = NF / 2
            total = 0
            for (i = 2; i <= half; i++) total += $(i + half) - $i
            idle = ($(5 + half) - $5) + ($(6 + half) - $6)
            if (total > 0 && idle / total > best) { best = idle / total; pick = cpu }
        }
        END { if (best >= 0.9) print pick }'
}
cpu=$(idle_cpu)
pin=()
if [ -n "$cpu" ]; then
    pin=(taskset -c "$cpu")
    echo "bench: on CPU $cpu, the idlest one" >&2
else
    echo "bench: no CPU is idle; running unpinned, figures will be noisy" >&2
fi

# The children's user and system time so far, from the shell's own account.
# (times must run in this shell, not in a subshell: it sets children_cpu.)
children_cpu() {
    times >"$log"
    children_cpu=$(tail -1 "$log" | awk '{
        total = 0
        for (i = 1; i <= 2; i++) { split($i, part, "m"); total += part[1] * 60 + part[2] }
        print total }')
}
children_cpu
cpu_before=$children_cpu
start=$(date +%s.%N)
status=0
"${pin[@]}" build/bench/torvasin_bench \
    --benchmark_min_time=0.1 --benchmark_repetitions=10 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --windows-dll=build/bench-win/Torvasin.dll "$@" || status=$?
end=$(date +%s.%N)
children_cpu
cpu_after=$children_cpu
awk -v start="$start" -v end="$end" -v before="$cpu_before" -v after="$cpu_after" 'BEGIN {
    wall = end - start
    cpu = after - before
    if (wall > 1 && cpu < 0.9 * wall)
        printf "bench: warning: %.1f s of wall time but %.1f s of CPU time: the benchmark waited for the CPU; the figures are not to be trusted\n", wall, cpu > "/dev/stderr"
    else
        printf "bench: %.1f s of wall time, %.1f s of CPU time\n", wall, cpu > "/dev/stderr"
}'
exit "$status"

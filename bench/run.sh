#!/usr/bin/env bash
# Builds the benchmarks (Release, build/bench) and the Windows library with
# its benchmark (build/bench-win), counts each turn's instructions under
# callgrind, runs every turn benchmark on an idle CPU (or unpinned when none
# is idle) and prints the table of figures, then the Windows target's under
# Wine. Warns when the native run's wall time and CPU time disagree: then
# something else took the CPU and the figures are not to be trusted. Extra
# arguments go to the native benchmark program, e.g.
#   bench/run.sh --benchmark_repetitions=20
. "$(dirname "$0")/../tools/preamble.sh"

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
# The Windows benchmark replays the calls that the native build recorded.
step cmake --preset bench-windows \
    -DTORVASIN_BENCH_REPLAYS="$root/build/bench/bench/GeneratedReplays.cpp"
step cmake --build --preset bench-windows --target Torvasin torvasin_bench_wine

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

# Instructions per turn: the counts do not depend on the machine's load.
counts=build/bench/callgrind
rm -rf "$counts.partial"
mkdir -p "$counts.partial"
valgrind --tool=callgrind --collect-atstart=no \
    --callgrind-out-file="$counts.partial/callgrind.out" \
    build/bench/torvasin_bench --count-instructions >"$counts.partial/valgrind.log" 2>&1 || {
    echo "bench: callgrind failed, see $counts.partial/valgrind.log" >&2
    exit 1
}
rm -rf "$counts"
mv "$counts.partial" "$counts"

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
    --windows-dll=build/bench-win/Torvasin.dll --instructions="$counts/callgrind.out" "$@" || status=$?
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
[ "$status" -eq 0 ] || exit "$status"

# SSE2 and later use the xmm registers: the DLL must run on any i686.
if i686-w64-mingw32-objdump -d build/bench-win/Torvasin.dll | grep -q '%xmm'; then
    echo "Goal: no SSE2 or later in Torvasin.dll: MISSED (it uses xmm registers)"
else
    echo "Goal: no SSE2 or later in Torvasin.dll: met (no xmm register in its code)"
fi

tools/wine-session.sh start build/bench-win
trap 'rm -f "$log"; tools/wine-session.sh stop build/bench-win' EXIT
"${pin[@]}" cmake/wine-run.sh build/bench-win/torvasin_bench_wine.exe

#!/usr/bin/env bash
# The job array's scripts without Slurm: the tasks of
# tools/cluster/arena-array.sh run here one after the other, with the
# variables Slurm gives a task, and tools/cluster/gather.sh joins them.
#   - each task runs --jobs as SLURM_CPUS_PER_TASK says (1 without it);
#   - the gathered batch and match are byte for byte what --jobs 4 writes;
#   - a part missing, or cut short, in the middle is an error naming it,
#     never a gather that leaves the seeds after it out.
#
# Usage: array_test.sh WORK PROGRAM RIVAL SOURCE
set -uo pipefail
work=$1 program=$2 rival=$3 source=$4
. "$source/tests/support/checks.sh"
in_fresh "$work"

# The arena as the tasks run it, each command line written down.
cat >arena <<WRAPPER
#!/bin/sh
printf '%s\n' "\$*" >>"$work/commands"
exec "$program" "\$@"
WRAPPER
chmod +x arena
export ARENA=$work/arena

# tasks OUT FIRST SEEDS CPUS ARGS...: the array's four tasks, CPUS each
# (empty: Slurm's default, no SLURM_CPUS_PER_TASK).
tasks() {
    local out=$1 first=$2 seeds=$3 cpus=$4 task
    shift 4
    for task in 0 1 2 3; do
        if ! env SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=4 \
            ${cpus:+SLURM_CPUS_PER_TASK=$cpus} \
            sh "$source/tools/cluster/arena-array.sh" "$out" "$first" "$seeds" "$@"; then
            fail "task $task of $out failed"
        fi
    done
}
# gathered NAME STATUS PATTERN OUT ARGS...: the gather's exit status and
# standard error.
gathered() {
    local name=$1 want=$2 pattern=$3
    shift 3
    sh "$source/tools/cluster/gather.sh" "$@" >gather.out 2>gather.err
    local status=$?
    [ "$status" = "$want" ] || fail "$name: gather exit status $status, expected $want: $(cat gather.err)"
    [[ "$(cat gather.err)" =~ $pattern ]] || fail "$name: gather said '$(cat gather.err)', not '$pattern'"
}

small=(--width 64 --height 64 --organisms 20 --ticks 50 --no-svg)
"$program" "${small[@]}" --seed 7 --runs 10 --jobs 4 --quiet --summary one-summary.csv \
    --stats one-stats.csv >/dev/null || fail "the batch with --jobs 4 failed"

# The CPUs a task was given are its --jobs.
for cpus in "" 8; do
    : >commands
    ARENA_STATS=1 tasks "batch$cpus" 7 10 "$cpus" "${small[@]}"
    jobs=$(grep -o -- '--jobs [0-9]*' commands | sort -u)
    [ "$jobs" = "--jobs ${cpus:-1}" ] ||
        fail "SLURM_CPUS_PER_TASK=${cpus:-unset}: the tasks ran '$jobs'"
done
gathered "batch" 0 '^$' batch8 7 10 "${small[@]}"
cmp -s one-summary.csv batch8/summary.csv || fail "the gathered summary is not --jobs 4's"
cmp -s one-stats.csv batch8/stats.csv || fail "the gathered statistics are not --jobs 4's"

# A middle part cut to its header, then missing: an error, and the
# gathered files of before left as they were.
cp batch8/summary.csv kept-summary.csv
head -n 1 batch8/summary-1.csv >cut && mv cut batch8/summary-1.csv
gathered "summary part cut short" 1 "^gather.sh: the parts in 'batch8' hold 7 of the 10 seeds" \
    batch8 7 10 "${small[@]}"
cmp -s kept-summary.csv batch8/summary.csv || fail "a failed gather changed summary.csv"
rm batch8/summary-1.csv
gathered "summary part missing" 1 "^gather.sh: 'batch8/summary-1.csv' is missing, and 'batch8/summary-3.csv' is there" \
    batch8 7 10 "${small[@]}"
cp batch/summary-1.csv batch8/
head -n 1 batch8/stats-2.csv >cut && mv cut batch8/stats-2.csv
gathered "statistics part cut short" 1 "^gather.sh: the statistics in 'batch8' hold 7 of the 10 runs" \
    batch8 7 10 "${small[@]}"

# A match, the SPRT applied by the gather.
cp "$(dirname "$program")/Torvasin.so" torvasin.so
sides=(match --width 64 --height 64 --organisms 20 --ticks 50 --kind Amber=torvasin.so
    --kind "Cobalt=$rival")
"$program" "${sides[@]}" --sprt 0,10,0.05,0.05 --seed 1 --runs 30 --jobs 4 --quiet \
    --games one-games.csv >one-report.txt || fail "the match with --jobs 4 failed"
tasks match 1 30 2 "${sides[@]}"
gathered "match" 0 '^$' match 1 30 "${sides[@]}" --sprt 0,10,0.05,0.05
cmp -s one-games.csv match/games.csv || fail "the gathered games are not --jobs 4's"
cmp -s one-report.txt match/report.txt || fail "the gathered report is not --jobs 4's"
rm match/games-1.csv
gathered "games part missing" 1 "^gather.sh: 'match/games-1.csv' is missing, and 'match/games-3.csv' is there" \
    match 1 30 "${sides[@]}"

checks_done "the array's tasks and gather give what --jobs 4 gives"

#!/bin/sh
# One task of a Slurm job array over a range of seeds: a batch of the arena,
# a match, or a league, over this task's part of the seeds.
#
#   sbatch --array=0-3 [--cpus-per-task=8] tools/cluster/arena-array.sh \
#       OUT FIRST SEEDS [match|league] [OPTIONS...]
#   sbatch --array=0-3 [--cpus-per-task=8] tools/cluster/arena-array.sh \
#       OUT sweep EXPERIMENT [OPTIONS...]
#
# OUT is a folder that every node sees, FIRST the first seed and SEEDS how
# many; OPTIONS are the arena's (or the match's, or the league's) own, without --seed,
# --runs, --jobs and the outputs. The array's tasks (SLURM_ARRAY_TASK_COUNT
# of them) split the seeds in order into parts of ceil(SEEDS / tasks); task
# T plays its part with --jobs set to the CPUs it was given and leaves:
#   a batch:  OUT/summary-T.csv, and OUT/stats-T.csv when ARENA_STATS=1
#   a match:  OUT/games-T.csv (give --sprt to the gather step, not here)
#   a league: OUT/games-T.csv, every pairing's games on the task's seeds
#   both:     OUT/out-T.txt, the task's standard output
# A sweep's tasks split its runs the same way (torvasin-arena sweep --part
# T/TASKS) and leave them in OUT/table.csv.runs, with their statistics when
# ARENA_STATS=1; OPTIONS are the sweep's own, without --table, --manifest,
# --stats, --jobs and --part.
# tools/cluster/gather.sh, with the same arguments, joins the parts into the
# outputs one machine would write. ARENA names the program (default:
# torvasin-arena on the PATH).
set -eu
if [ "${2:-}" = sweep ] && [ $# -ge 3 ]; then
    out=$1 experiment=$3
    shift 3
    : "${SLURM_ARRAY_TASK_ID:?arena-array.sh: not a task of a job array (sbatch --array)}"
    mkdir -p "$out"
    if [ "${ARENA_STATS:-0}" = 1 ]; then
        set -- "$@" --stats "$out/stats.csv"
    fi
    exec "${ARENA:-torvasin-arena}" sweep "$experiment" "$@" --table "$out/table.csv" \
        --part "$SLURM_ARRAY_TASK_ID/${SLURM_ARRAY_TASK_COUNT:-1}" \
        --jobs "${SLURM_CPUS_PER_TASK:-1}" >"$out/out-$SLURM_ARRAY_TASK_ID.txt"
fi
if [ $# -lt 3 ]; then
    echo "arena-array.sh: usage: arena-array.sh OUT FIRST SEEDS [match|league] [OPTIONS...]" \
        "| OUT sweep EXPERIMENT [OPTIONS...]" >&2
    exit 2
fi
out=$1 first=$2 seeds=$3
shift 3
: "${SLURM_ARRAY_TASK_ID:?arena-array.sh: not a task of a job array (sbatch --array)}"
task=$SLURM_ARRAY_TASK_ID
tasks=${SLURM_ARRAY_TASK_COUNT:-1}
per=$(((seeds + tasks - 1) / tasks))
runs=$((seeds - task * per))
[ "$runs" -gt "$per" ] && runs=$per
if [ "$runs" -le 0 ]; then
    exit 0 # more tasks than parts: nothing left for this one
fi
seed=$((first + task * per))
jobs=${SLURM_CPUS_PER_TASK:-1}
arena=${ARENA:-torvasin-arena}
mkdir -p "$out"
if [ "${1:-}" = match ] || [ "${1:-}" = league ]; then
    command=$1
    shift
    exec "$arena" "$command" "$@" --seed "$seed" --runs "$runs" --jobs "$jobs" --quiet \
        --games "$out/games-$task.csv" >"$out/out-$task.txt"
fi
if [ "${ARENA_STATS:-0}" = 1 ]; then
    set -- "$@" --stats "$out/stats-$task.csv"
fi
exec "$arena" "$@" --seed "$seed" --runs "$runs" --jobs "$jobs" --quiet \
    --summary "$out/summary-$task.csv" >"$out/out-$task.txt"

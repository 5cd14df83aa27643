#!/bin/sh
# Joins the parts that the tasks of tools/cluster/arena-array.sh left in OUT
# into what one machine writes for the whole range of seeds; run it with the
# array's own arguments, as a job that depends on the array
# (sbatch --dependency=afterok:ARRAY tools/cluster/gather.sh ...) or by hand.
#
#   tools/cluster/gather.sh OUT FIRST SEEDS [match|league] [OPTIONS...]
#   tools/cluster/gather.sh OUT sweep EXPERIMENT [OPTIONS...]
#
#   a batch:  OUT/summary.csv, the header once and the rows in seed order;
#             OUT/stats.csv (when the tasks wrote statistics), its run column
#             counted over the whole batch, as one batch numbers its runs
#   a match:  the match's report on standard output and in OUT/report.txt, and
#             OUT/games.csv, from the parts' games by the arena itself
#             (torvasin-arena match --from-games), which applies --sprt in
#             seed order, so that the match stops where one machine stops it
#   a sweep:  OUT/table.csv and OUT/manifest.json (and OUT/stats.csv when
#             ARENA_STATS=1), joined in run order by the arena itself
#             (torvasin-arena sweep --gather), which refuses when a run is
#             missing and removes OUT/table.csv.runs once they are written
#   a league: the league's report on standard output and in OUT/report.txt,
#             OUT/games.csv and OUT/ratings.csv, joined by the arena itself
#             (torvasin-arena league --from-games)
# ARENA names the program (default: torvasin-arena on the PATH).
set -eu
if [ "${2:-}" = sweep ] && [ $# -ge 3 ]; then
    out=$1 experiment=$3
    shift 3
    if [ "${ARENA_STATS:-0}" = 1 ]; then
        set -- "$@" --stats "$out/stats.csv"
    fi
    exec "${ARENA:-torvasin-arena}" sweep "$experiment" "$@" --table "$out/table.csv" \
        --manifest "$out/manifest.json" --gather
fi
if [ $# -lt 3 ]; then
    echo "gather.sh: usage: gather.sh OUT FIRST SEEDS [match|league] [OPTIONS...]" \
        "| OUT sweep EXPERIMENT [OPTIONS...]" >&2
    exit 2
fi
out=$1 first=$2 seeds=$3
shift 3
arena=${ARENA:-torvasin-arena}

# The tasks' parts of one kind, in task order (and so in seed order): every
# task's from 0 to the last one there. A part missing before the last is a
# task that failed or has not finished, and the gather stops saying so.
parts() {
    last=-1
    for file in "$out/$1"-*.csv; do
        task=${file##*-}
        task=${task%.csv}
        case $task in '' | *[!0-9]*) continue ;; esac
        [ -e "$file" ] && [ "$task" -gt "$last" ] && last=$task
    done
    task=0
    while [ "$task" -le "$last" ]; do
        if [ ! -e "$out/$1-$task.csv" ]; then
            echo "gather.sh: '$out/$1-$task.csv' is missing, and '$out/$1-$last.csv' is there: task $task failed or has not finished" >&2
            return 1
        fi
        printf '%s\n' "$out/$1-$task.csv"
        task=$((task + 1))
    done
}

if [ "${1:-}" = match ]; then
    shift
    games=$(parts games) || exit 1
    # shellcheck disable=SC2086 # one word per part; the parts' names hold no blank
    exec "$arena" match "$@" --seed "$first" --runs "$seeds" --quiet \
        --games "$out/games.csv" --summary "$out/report.txt" --from-games $games
fi

if [ "${1:-}" = league ]; then
    shift
    games=$(parts games) || exit 1
    # shellcheck disable=SC2086 # one word per part; the parts' names hold no blank
    "$arena" league "$@" --seed "$first" --runs "$seeds" --quiet --games "$out/games.csv" \
        --ratings "$out/ratings.csv" --from-games $games >"$out/.report.txt.tmp"
    mv "$out/.report.txt.tmp" "$out/report.txt"
    exec cat "$out/report.txt"
fi

summaries=$(parts summary) || exit 1
# shellcheck disable=SC2086 # as above
set -- $summaries
if [ $# -eq 0 ]; then
    echo "gather.sh: no parts in '$out' (summary-0.csv, ...)" >&2
    exit 1
fi
# Each file is written beside its target and renamed over it once whole.
{ head -n 1 "$1" && tail -q -n +2 "$@"; } >"$out/.summary.csv.tmp"
# Every seed once: a part that holds fewer runs than its share (a task cut
# short) would leave seeds out.
held=$(awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "seed") column = i; next }
    !($column in seen) { seen[$column] = 1; ++count } END { print count + 0 }' "$out/.summary.csv.tmp")
if [ "$held" != "$seeds" ]; then
    rm -f "$out/.summary.csv.tmp"
    echo "gather.sh: the parts in '$out' hold $held of the $seeds seeds (a task's part is cut short)" >&2
    exit 1
fi
mv "$out/.summary.csv.tmp" "$out/summary.csv"
if [ -e "$out/stats-0.csv" ]; then
    statistics=$(parts stats) || exit 1
    # Each part counts its runs from 1: the runs before it are added.
    offset=0 header=1
    : >"$out/.stats.csv.tmp"
    for part in $statistics; do
        awk -v offset="$offset" -v header="$header" '
            FNR == 1 { if (header) print; next }
            { comma = index($0, ","); print substr($0, 1, comma - 1) + offset substr($0, comma) }
        ' "$part" >>"$out/.stats.csv.tmp"
        offset=$(tail -n 1 "$out/.stats.csv.tmp" | cut -d, -f1)
        header=0
    done
    if [ "$offset" != "$seeds" ]; then
        rm -f "$out/.stats.csv.tmp"
        echo "gather.sh: the statistics in '$out' hold $offset of the $seeds runs (a task's part is cut short)" >&2
        exit 1
    fi
    mv "$out/.stats.csv.tmp" "$out/stats.csv"
fi

#!/bin/sh
# Joins the parts that the tasks of tools/cluster/arena-array.sh left in OUT
# into what one machine writes for the whole range of seeds; run it with the
# array's own arguments, as a job that depends on the array
# (sbatch --dependency=afterok:ARRAY tools/cluster/gather.sh ...) or by hand.
#
#   tools/cluster/gather.sh OUT FIRST SEEDS [match|league] [OPTIONS...]
#
#   a batch:  OUT/summary.csv, the header once and the rows in seed order;
#             OUT/stats.csv (when the tasks wrote statistics), its run column
#             counted over the whole batch, as one batch numbers its runs
#   a match:  the match's report on standard output and in OUT/report.txt, and
#             OUT/games.csv, from the parts' games by the arena itself
#             (torvasin-arena match --from-games), which applies --sprt in
#             seed order, so that the match stops where one machine stops it
#   a league: the league's report on standard output and in OUT/report.txt,
#             OUT/games.csv and OUT/ratings.csv, joined by the arena itself
#             (torvasin-arena league --from-games)
# ARENA names the program (default: torvasin-arena on the PATH).
set -eu
if [ $# -lt 3 ]; then
    echo "gather.sh: usage: gather.sh OUT FIRST SEEDS [match|league] [OPTIONS...]" >&2
    exit 2
fi
out=$1 first=$2 seeds=$3
shift 3
arena=${ARENA:-torvasin-arena}

# The tasks' parts of one kind, in task order (and so in seed order).
parts() {
    task=0
    while [ -e "$out/$1-$task.csv" ]; do
        printf '%s\n' "$out/$1-$task.csv"
        task=$((task + 1))
    done
}

if [ "${1:-}" = match ]; then
    shift
    # shellcheck disable=SC2046 # one word per part; the parts' names hold no blank
    exec "$arena" match "$@" --seed "$first" --runs "$seeds" --quiet \
        --games "$out/games.csv" --summary "$out/report.txt" --from-games $(parts games)
fi

if [ "${1:-}" = league ]; then
    shift
    # shellcheck disable=SC2046 # as above
    "$arena" league "$@" --seed "$first" --runs "$seeds" --quiet --games "$out/games.csv" \
        --ratings "$out/ratings.csv" --from-games $(parts games) >"$out/.report.txt.tmp"
    mv "$out/.report.txt.tmp" "$out/report.txt"
    exec cat "$out/report.txt"
fi

# shellcheck disable=SC2046 # as above
set -- $(parts summary)
if [ $# -eq 0 ]; then
    echo "gather.sh: no parts in '$out' (summary-0.csv, ...)" >&2
    exit 1
fi
# Each file is written beside its target and renamed over it once whole.
{ head -n 1 "$1" && tail -q -n +2 "$@"; } >"$out/.summary.csv.tmp"
mv "$out/.summary.csv.tmp" "$out/summary.csv"
if [ -e "$out/stats-0.csv" ]; then
    # Each part counts its runs from 1: the runs before it are added.
    offset=0 header=1
    : >"$out/.stats.csv.tmp"
    for part in $(parts stats); do
        awk -v offset="$offset" -v header="$header" '
            FNR == 1 { if (header) print; next }
            { comma = index($0, ","); print substr($0, 1, comma - 1) + offset substr($0, comma) }
        ' "$part" >>"$out/.stats.csv.tmp"
        offset=$(tail -n 1 "$out/.stats.csv.tmp" | cut -d, -f1)
        header=0
    done
    mv "$out/.stats.csv.tmp" "$out/stats.csv"
fi

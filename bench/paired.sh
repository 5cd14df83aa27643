# shellcheck shell=bash
# What the paired-rate benchmarks share, sourced after `set -euo pipefail`
# with the arena's path as $1: the path checked (one line and exit 2 when it
# is not a program) and made absolute, as the runs play in a folder of their
# own; `cores`, the machine's; `work`, a folder removed at exit; and the
# figures of a list of rates.
if ! [ -x "$1" ] || ! [ -f "$1" ]; then
    echo "$(basename "$0"): $1: not a program that can be run" >&2
    exit 2
fi
# shellcheck disable=SC2034 # arena and cores are the sourcing script's
arena=$(realpath "$1") cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# UNIT RATE...: the median and the spread (least to most), as
# "12.3 games/s (11.0 to 13.1)".
summary() {
    local unit=$1
    shift
    printf '%s\n' "$@" | sort -g | awk -v unit="$unit" '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %s (%.1f to %.1f)", m, unit, v[1], v[NR] }'
}
# RATE...: the median.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

#!/usr/bin/env bash
# Runs the arena's programs as a user does, where CMake's own runner cannot:
# signals, a full or closed standard output, a full disk.
#   run_program.sh MODE WORK PROGRAM [EMULATOR]
# MODE is one of
#   interrupt    Ctrl-C (SIGINT, and natively SIGTERM) during a long run:
#                exit status 130, one line saying so, the old picture,
#                summary, statistics and page untouched, no temporary file
#                left; the same for a batch in three processes (--jobs 3),
#                whose processes (counted natively) all end
#   stdout       standard output on /dev/full and closed: exit status 1
#                and the reason on standard error
#   full-disk    the outputs on a full file system (a small tmpfs; skipped
#                when one cannot be mounted): exit status 1, the reason, the
#                old outputs untouched, no temporary file left
#   bench        bad inputs of torvasin-arena-bench (PROGRAM): exit status
#                2, one line naming the program, nothing on standard output
# WORK is a folder for the files; EMULATOR runs a Windows program (empty
# natively). The full-disk case runs under Wine too.
set -uo pipefail
mode=$1
work=$2
program=$3
emulator=${4:-}
run=("$program")
[ -n "$emulator" ] && run=("$emulator" "$program")

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# expect NAME STATUS ERR-PATTERN: checks $status and the file err.
expect() {
    local name=$1 want=$2 pattern=$3
    local text
    text=$(cat err)
    if [ "$status" != "$want" ]; then fail "$name: exit status $status, expected $want; err: $text"; fi
    if [[ ! "$text" =~ $pattern ]]; then fail "$name: standard error '$text' does not match '$pattern'"; fi
    if [ "$(wc -l <err)" -ne 1 ]; then fail "$name: standard error is not one line: $text"; fi
}

# The outputs of an earlier run: picture, summary, statistics, replay page.
keep() {
    printf '<svg>an earlier picture</svg>\n' >"$1/kept.svg"
    printf 'an earlier summary\n' >"$1/kept.txt"
    printf 'tick,kind\n1,Amber\n' >"$1/kept.csv"
    printf '<p>an earlier replay</p>\n' >"$1/kept.html"
}
kept_outputs() {
    echo --svg "$1/kept.svg" --summary "$1/kept.txt" --stats "$1/kept.csv" --html "$1/kept.html"
}

# The system's reasons: strerror natively, the Windows error's text there.
full="(No space left on device|.+ \\(error 112\\))"
closed="(Bad file descriptor|.+ \\(error 6\\))"

kept_intact() {
    local name=$1 folder=$2
    [ "$(cat "$folder/kept.svg")" = "<svg>an earlier picture</svg>" ] || fail "$name: the picture changed"
    [ "$(cat "$folder/kept.txt")" = "an earlier summary" ] || fail "$name: the summary changed"
    [ "$(cat "$folder/kept.csv")" = "$(printf 'tick,kind\n1,Amber')" ] ||
        fail "$name: the statistics changed"
    [ "$(cat "$folder/kept.html")" = "<p>an earlier replay</p>" ] || fail "$name: the page changed"
    local left
    left=$(find "$folder" -name '.kept*' | tr '\n' ' ')
    [ -z "$left" ] || fail "$name: temporary files left: $left"
}

case "$mode" in
interrupt)
    signals=(INT)
    [ -z "$emulator" ] && signals+=(TERM)
    for signal in "${signals[@]}"; do
        keep .
        # shellcheck disable=SC2046
        "${run[@]}" --width 1000 --height 1000 --organisms 20000 --ticks 1000000 \
            $(kept_outputs .) >out 2>err &
        pid=$!
        # The temporary files exist once every input has been checked and
        # the run is about to start.
        for _ in $(seq 600); do
            [ -n "$(find . -name '.kept.svg*')" ] && break
            sleep 0.1
        done
        sleep 1
        kill -"$signal" "$pid"
        for _ in $(seq 300); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid"
            fail "SIG$signal: still running 30 s after the signal"
        fi
        wait "$pid"
        status=$?
        expect "SIG$signal" 130 \
            "^torvasin-arena: interrupted after tick [0-9]+ of 1000000; the output files were left as they were$"
        kept_intact "SIG$signal" .
        [ -s out ] && fail "SIG$signal: no summary expected, got $(head -c 200 out)"
    done
    # A batch in three processes: the signal reaches the arena alone, which
    # stops the others. Their files go to the temporary folder.
    for signal in "${signals[@]}"; do
        keep .
        rm -rf tmp && mkdir tmp
        # shellcheck disable=SC2046
        TMPDIR=$PWD/tmp "${run[@]}" --width 300 --height 300 --organisms 5000 --ticks 1000000 \
            --runs 4 --jobs 3 $(kept_outputs .) >out 2>err &
        pid=$!
        for _ in $(seq 600); do
            [ -n "$(find . -name '.kept.svg*')" ] && break
            sleep 0.1
        done
        sleep 1
        children=""
        if [ -z "$emulator" ]; then
            children=$(pgrep -P "$pid" | tr '\n' ' ')
            [ "$(echo "$children" | wc -w)" = 3 ] ||
                fail "SIG$signal, --jobs 3: the arena runs the processes '$children'"
        fi
        kill -"$signal" "$pid"
        for _ in $(seq 300); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid"
            fail "SIG$signal, --jobs 3: still running 30 s after the signal"
        fi
        wait "$pid"
        status=$?
        expect "SIG$signal, --jobs 3" 130 \
            "^torvasin-arena: interrupted with 0 of 4 runs finished; the output files were left as they were$"
        kept_intact "SIG$signal, --jobs 3" .
        for child in $children; do
            kill -0 "$child" 2>/dev/null && fail "SIG$signal, --jobs 3: process $child still runs"
        done
        [ -n "$emulator" ] || [ -z "$(ls -A tmp)" ] ||
            fail "SIG$signal, --jobs 3: left in the temporary folder: $(ls -A tmp)"
        [ -s out ] && fail "SIG$signal, --jobs 3: no summary expected, got $(head -c 200 out)"
    done
    ;;

stdout)
    "${run[@]}" --width 20 --height 20 --organisms 3 --ticks 5 --no-svg >/dev/full 2>err
    status=$?
    expect "full standard output" 1 "^torvasin-arena: cannot write standard output: $full$"
    "${run[@]}" --width 20 --height 20 --organisms 3 --ticks 5 --no-svg >&- 2>err
    status=$?
    expect "closed standard output" 1 "^torvasin-arena: cannot write standard output: $closed$"
    # The trace is written as the run goes: it fails the same way.
    "${run[@]}" --width 20 --height 20 --organisms 3 --ticks 5 --no-svg --trace 2:1 >/dev/full 2>err
    status=$?
    expect "full standard output, trace" 1 "^torvasin-arena: cannot write standard output: $full$"
    "${run[@]}" --version >/dev/full 2>err
    status=$?
    expect "full standard output, version" 1 "^torvasin-arena: cannot write standard output: $full$"
    ;;

full-disk)
    mkdir disk
    if ! mount -t tmpfs -o size=64k tmpfs disk 2>mount.err; then
        echo "SKIPPED: cannot mount a small tmpfs here ($(head -1 mount.err)); the full-disk case needs root"
        exit 0
    fi
    trap 'umount disk' EXIT
    keep disk
    # The default run's picture is some 280 KB and its page more: they cannot
    # fit. Which output finds the disk full first is the system's matter.
    # shellcheck disable=SC2046
    "${run[@]}" $(kept_outputs disk) >out 2>err
    status=$?
    expect "full disk" 1 "^torvasin-arena: cannot write 'disk/kept\.(svg|csv|html)': $full$"
    kept_intact "full disk" disk
    grep -q '^failed turns: 0$' out || fail "full disk: the summary is still printed"
    ;;

bench)
    printf 'not a library\n' >not-a-library.txt
    cases=(
        "--sizes|08x" "^torvasin-arena-bench: --sizes: '08x' is not a whole number from 2 to 2000000$"
        "--sizes|100,,200" "^torvasin-arena-bench: --sizes: '' is not a whole number from 2 to 2000000$"
        "--sizes|1" "^torvasin-arena-bench: --sizes: '1' is not a whole number from 2 to 2000000$"
        "--sizes|-5" "^torvasin-arena-bench: --sizes: '-5' is not a whole number from 2 to 2000000$"
        "--ticks|0x10" "^torvasin-arena-bench: --ticks: '0x10' is not a whole number from 1 to 100000$"
        "--ticks|" "^torvasin-arena-bench: --ticks: '' is not a whole number from 1 to 100000$"
        "--turns|+3" "^torvasin-arena-bench: --turns: '\\+3' is not a whole number from 1 to 1000000000$"
        "--density|1001" "^torvasin-arena-bench: --density: '1001' is not a whole number from 1 to 1000$"
        "--plugin|" "^torvasin-arena-bench: --plugin: the value is empty$"
        "--plugin|no-such.lib" "^torvasin-arena-bench: plug-in 'no-such.lib' does not exist$"
        "--plugin|not-a-library.txt" "^torvasin-arena-bench: plug-in 'not-a-library.txt' cannot be loaded: .+$"
        "--speed|3" "^torvasin-arena-bench: The following arguments? (was|were) not expected: .*--speed"
        # 2,000,000 organisms at 1000 cells each: a grid of 2e9 cells, far
        # more than half of any machine this runs on.
        "--sizes|2000000|--density|1000" "^torvasin-arena-bench: --sizes: 2000000 organisms at 1000 cells each need about [0-9.]+ GB, more than the [0-9.]+ GB this program may use \\(half of this machine's memory(, 1 GiB at most in a 32-bit process)?\\)$"
    )
    for ((i = 0; i < ${#cases[@]}; i += 2)); do
        IFS='|' read -r -a arguments <<<"${cases[i]}|"
        "${run[@]}" "${arguments[@]}" >out 2>err
        status=$?
        expect "bench ${cases[i]}" 2 "${cases[i + 1]}"
        [ -s out ] && fail "bench ${cases[i]}: standard output not empty: $(head -c 200 out)"
    done
    "${run[@]}" --version >out 2>err
    status=$?
    [ "$status" = 0 ] && [ "$(cat out)" = "torvasin-arena-bench $EXPECTED_VERSION" ] ||
        fail "bench --version: status $status, output '$(cat out)'"
    "${run[@]}" --sizes 50 --ticks 1 --turns 1 >/dev/full 2>err
    status=$?
    expect "bench, full standard output" 1 "^torvasin-arena-bench: cannot write standard output: $full$"
    ;;

*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"

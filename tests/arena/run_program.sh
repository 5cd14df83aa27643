#!/usr/bin/env bash
# Runs the arena's programs as a user does, where CMake's own runner cannot:
# signals, a full or closed standard output, a full disk.
#   run_program.sh MODE WORK PROGRAM [EMULATOR]
# MODE is one of
#   interrupt    Ctrl-C (SIGINT, and natively SIGTERM) during a long run:
#                exit status 130, one line saying so, the old picture,
#                summary, statistics and page untouched, no temporary file
#                left; the same for a batch in three processes (--jobs 3),
#                whose processes (counted natively) all end, and after a
#                second Ctrl-C when a turn never ends (HANG_PLUGIN), which
#                the first cannot stop but says at once it waits for;
#                natively, a batch whose arena is
#                killed outright: its processes end with it, in a turn or
#                between turns, and leave nothing in the temporary folder;
#                one of a batch's processes interrupted alone: the batch
#                is interrupted (130), not failed; killed alone (SIGKILL):
#                the batch fails naming its status, 137; a batch whose
#                arena is killed while a finished run's files wait in its
#                folder leaves none of them; under Wine, a batch
#                killed outright: its processes end with it
#   stdout       standard output on a full device and closed: exit status
#                1 and the reason on standard error; standard error on a
#                full device: exit status 1; natively, standard output
#                into a pipe whose reader goes away (| head -1): the end
#                of SIGPIPE, as cat's, nothing on standard error, the
#                outputs untouched
#   progress     natively, on a terminal: a long run's progress line
#                follows the ticks while its percentage stays at 0%
#   permissions  natively, as an ordinary user (root runs it as nobody, in
#                a folder that user owns, copied out of a build tree that
#                user cannot reach): a read-only output and a file in a
#                folder that user cannot write are refused before the
#                run, exit status 2, naming the file or the folder; a
#                plug-in that user may not read, or in a folder that user
#                may not enter, is refused with the system's reason
#   outputs      outputs that are not plain files, made in WORK: a full
#                and a null device (mknod), a FIFO, a symbolic link, a
#                link to standard output, NUL and a read-only file under
#                Wine; a replaced file's
#                mode (set-id and sticky bits too) and owner; a name of 255
#                bytes taken, one of 256 refused; natively, standard error
#                by another name, piped and a file, written through
#   misbehaving  a plug-in that crashes in a turn (CRASH_PLUGIN: natively
#                the signal's own status and one line naming the turn,
#                from a batch's process too; under Wine a failed turn and
#                the run goes on), overflows its stack (OVERFLOW_PLUGIN,
#                natively, reported alike) or calls exit() (EXIT_PLUGIN):
#                the old outputs untouched, no temporary file left
#   short-writes natively, every write cut short (SHORT_WRITES preloaded):
#                the outputs and standard output are what they are without
#   memory       natively, under ulimit -v: the largest grid refused with
#                exit status 2 and the estimate, the old outputs untouched
#   sync         natively, every fsync failing (FAILING_SYNC preloaded):
#                exit status 1, the reason, the old outputs untouched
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

. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
in_fresh "$work"

# A full device of the test's own, made here as /dev/full is (character
# device 1, 7), so that no case depends on the machine's /dev, which an
# earlier run as root may have turned into a plain file; /dev/full where
# nodes cannot be made, once it is seen to be that device.
if mknod full c 1 7 2>/dev/null; then
    full_device=$PWD/full
elif [ -c /dev/full ] && [ "$(stat -L -c '%t %T' /dev/full)" = "1 7" ]; then
    full_device=/dev/full
else
    echo "SKIPPED: no full device can be made here, and /dev/full is not one"
    exit 0
fi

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

# Waits until the run has checked its inputs and is about to start (its
# temporary picture exists), then a second more.
await_start() {
    for _ in $(seq 600); do
        [ -n "$(find . -name '.kept.svg*')" ] && break
        sleep 0.1
    done
    sleep 1
}

# Starts a long batch of four runs in $1 processes over the kept outputs,
# their files in tmp, and waits until it runs; its process id in pid.
start_batch() {
    keep .
    rm -rf tmp && mkdir tmp
    # shellcheck disable=SC2046
    TMPDIR=$PWD/tmp "${run[@]}" --width 300 --height 300 --organisms 5000 --ticks 1000000 \
        --runs 4 --jobs "$1" $(kept_outputs .) >out 2>err &
    pid=$!
    await_start
}

# Sends signal $1 to the arena $2 and gives it $3 seconds to end; past them
# it is killed and the case named $4 fails. Leaves its exit status in status.
signal_and_reap() {
    kill -"$1" "$2"
    for _ in $(seq $(($3 * 10))); do
        kill -0 "$2" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$2" 2>/dev/null; then
        kill -KILL "$2"
        fail "$4: still running $3 s after the signal"
    fi
    wait "$2"
    status=$?
}

# Kills the arena $pid of a batch outright: its processes ($children, and
# one it may have been starting) end with it and leave nothing in the
# temporary folder tmp. $1 names the case; a process $resume, stopped, is
# let go on once the arena is gone.
# Every process under PID, its children's children too (the batch's task
# servers and the processes of their runs), one a line.
descendants() {
    local child
    for child in $(pgrep -P "$1"); do
        echo "$child"
        descendants "$child"
    done
}

kill_batch() {
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    [ -n "${resume:-}" ] && kill -CONT "$resume"
    for child in $children; do
        for _ in $(seq 100); do
            [ -z "$(ps -o stat= -p "$child" | grep -v Z)" ] && break
            sleep 0.1
        done
        [ -z "$(ps -o stat= -p "$child" | grep -v Z)" ] ||
            fail "$1: process $child still runs after its arena was killed"
    done
    for _ in $(seq 50); do
        [ -z "$(ls -A tmp)" ] && break
        sleep 0.1
    done
    [ -z "$(ls -A tmp)" ] || fail "$1: left in the temporary folder: $(ls -lAR tmp | head -n 20)"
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
        await_start
        signal_and_reap "$signal" "$pid" 30 "SIG$signal"
        expect "SIG$signal" 130 \
            "^torvasin-arena: interrupted after tick [0-9]+ of 1000000; the output files were left as they were$"
        kept_intact "SIG$signal" .
        [ -s out ] && fail "SIG$signal: no summary expected, got $(head -c 200 out)"
    done
    # A batch in three processes: the signal reaches the arena alone, which
    # stops the others. Their files go to the temporary folder.
    for signal in "${signals[@]}"; do
        start_batch 3
        children=""
        if [ -z "$emulator" ]; then
            children=$(pgrep -P "$pid" | tr '\n' ' ')
            [ "$(echo "$children" | wc -w)" = 3 ] ||
                fail "SIG$signal, --jobs 3: the arena runs the processes '$children'"
            children=$(descendants "$pid" | tr '\n' ' ')
        fi
        signal_and_reap "$signal" "$pid" 30 "SIG$signal, --jobs 3"
        expect "SIG$signal, --jobs 3" 130 \
            "^torvasin-arena: interrupted with 0 of 4 runs finished; the output files were left as they were$"
        kept_intact "SIG$signal, --jobs 3" .
        for child in $children; do
            [ -n "$(ps -o stat= -p "$child" | grep -v Z)" ] &&
                fail "SIG$signal, --jobs 3: process $child still runs"
        done
        [ -n "$emulator" ] || [ -z "$(ls -A tmp)" ] ||
            fail "SIG$signal, --jobs 3: left in the temporary folder: $(ls -A tmp)"
        [ -s out ] && fail "SIG$signal, --jobs 3: no summary expected, got $(head -c 200 out)"
    done
    # A turn that never ends: the first Ctrl-C waits for the end of its tick
    # and says so at once, the second stops the run at once.
    keep .
    # shellcheck disable=SC2046
    "${run[@]}" --width 10 --height 10 --organisms 3 --plugin "$HANG_PLUGIN" \
        $(kept_outputs .) >out 2>err &
    pid=$!
    await_start
    kill -INT "$pid"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "second Ctrl-C: the first one ended a turn that hangs"
    notice="torvasin-arena: interrupted in tick 2 of 200, inside a turn that has not ended: the run stops when it ends; a second Ctrl-C stops it now"
    [ "$(cat err)" = "$notice" ] ||
        fail "first Ctrl-C in a turn that hangs: a second later, standard error is '$(cat err)', not '$notice'"
    signal_and_reap INT "$pid" 10 "second Ctrl-C"
    [ "$(head -n 1 err)" = "$notice" ] && sed -i 1d err
    expect "second Ctrl-C" 130 \
        "^torvasin-arena: interrupted again in tick 2 of 200; stopped at once, and the output files were left as they were$"
    kept_intact "second Ctrl-C" .
    [ -s out ] && fail "second Ctrl-C: no summary expected, got $(head -c 200 out)"
    # The arena of a batch killed outright, nothing of it able to run: its
    # processes end with it, between turns and inside a turn that never
    # ends, and remove what they made in the temporary folder.
    if [ -z "$emulator" ]; then
        for plugin in "" "$HANG_PLUGIN"; do
            name="killed batch${plugin:+, in a turn that hangs}"
            rm -rf tmp && mkdir tmp
            TMPDIR=$PWD/tmp "${run[@]}" --width 300 --height 300 --organisms 5000 --ticks 1000000 \
                --runs 4 --jobs 2 --stats killed.csv --no-svg ${plugin:+--plugin "$plugin"} \
                >out 2>err &
            pid=$!
            # Both processes have opened their files in the batch's folder.
            for _ in $(seq 300); do
                [ "$(find tmp -name '[0-9]*.stats' | wc -l)" -ge 2 ] && break
                sleep 0.1
            done
            [ "$(find tmp -name '[0-9]*.stats' | wc -l)" -ge 2 ] ||
                fail "$name: the batch's processes made no files in $(find tmp | tr '\n' ' ')"
            children=$(pgrep -P "$pid" | tr '\n' ' ')
            [ "$(echo "$children" | wc -w)" = 2 ] || fail "$name: the arena runs the processes '$children'"
            children=$(descendants "$pid" | tr '\n' ' ')
            kill_batch "$name"
            rm -f .killed.csv.*.tmp
        done
        # One process of the batch interrupted alone (its run stops at the
        # end of its tick with 130): the batch is interrupted, not failed.
        # Killed outright, the batch fails with the status a shell gives a
        # process that a signal ended (128 + 9).
        for case in "INT|130|interrupted|^torvasin-arena: interrupted with 0 of 4 runs finished; the output files were left as they were$" \
            "KILL|1|killed|^torvasin-arena: run [12] of the batch ended with exit status 137$"; do
            IFS='|' read -r signal want name pattern <<<"$case"
            start_batch 2
            child=$(pgrep -P "$pid" | head -1)
            kill -"$signal" "$child"
            for _ in $(seq 300); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
            wait "$pid"
            status=$?
            expect "a process of the batch $name" "$want" "$pattern"
            kept_intact "a process of the batch $name" .
        done
        # The arena of a batch killed outright while finished runs' files
        # wait in the batch's folder: one process is stopped, so that the
        # arena cannot take the runs after its own, and goes on once the
        # arena is gone, to remove them with its own.
        rm -rf tmp && mkdir tmp
        TMPDIR=$PWD/tmp "${run[@]}" --width 300 --height 300 --organisms 3000 --ticks 200 \
            --runs 1000 --jobs 2 --stats killed.csv --no-svg >out 2>err &
        pid=$!
        for _ in $(seq 100); do
            [ "$(pgrep -P "$pid" | wc -l)" = 2 ] && break
            sleep 0.05
        done
        stopped=$(pgrep -P "$pid" | head -1)
        kill -STOP "$stopped"
        for _ in $(seq 300); do
            [ -n "$(find tmp -type f -name '[0-9]*.result')" ] && break
            sleep 0.05
        done
        [ -n "$(find tmp -type f -name '[0-9]*.result')" ] ||
            fail "killed batch with finished runs: no run finished beside the stopped one"
        children=$(descendants "$pid" | tr '\n' ' ')
        resume=$stopped kill_batch "killed batch with finished runs"
        rm -f .killed*.tmp
    else
        # Under Wine the batch's job object ends its processes with it. Its
        # processes are told apart by the file their command line names.
        marker=killed-$$.csv
        "${run[@]}" --width 300 --height 300 --organisms 5000 --ticks 1000000 --runs 4 --jobs 2 \
            --stats "$marker" --no-svg >out 2>err &
        pid=$!
        for _ in $(seq 300); do
            [ "$(pgrep -f -- "--stats $marker.*--batch-worker" | wc -l)" -ge 2 ] && break
            sleep 0.1
        done
        [ "$(pgrep -f -- "--stats $marker.*--batch-worker" | wc -l)" -ge 2 ] ||
            fail "killed batch: its processes did not start"
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null
        for _ in $(seq 100); do
            [ -z "$(pgrep -f -- "--stats $marker")" ] && break
            sleep 0.1
        done
        [ -z "$(pgrep -f -- "--stats $marker")" ] ||
            fail "killed batch: processes $(pgrep -f -- "--stats $marker" | tr '\n' ' ')still run"
    fi
    ;;

stdout)
    "${run[@]}" --width 20 --height 20 --organisms 3 --ticks 5 --no-svg >"$full_device" 2>err
    status=$?
    expect "full standard output" 1 "^torvasin-arena: cannot write standard output: $full$"
    "${run[@]}" --width 20 --height 20 --organisms 3 --ticks 5 --no-svg >&- 2>err
    status=$?
    expect "closed standard output" 1 "^torvasin-arena: cannot write standard output: $closed$"
    # The trace is written as the run goes: it fails the same way.
    "${run[@]}" --width 20 --height 20 --organisms 3 --ticks 5 --no-svg --trace 2:1 >"$full_device" 2>err
    status=$?
    expect "full standard output, trace" 1 "^torvasin-arena: cannot write standard output: $full$"
    "${run[@]}" --version >"$full_device" 2>err
    status=$?
    expect "full standard output, version" 1 "^torvasin-arena: cannot write standard output: $full$"
    # A failed turn's line cannot be written: nothing can say so, but the
    # status does.
    "${run[@]}" --width 20 --height 20 --organisms 3 --ticks 5 --no-svg --fail-call 2:1:3 \
        >out 2>"$full_device"
    status=$?
    [ "$status" = 1 ] || fail "full standard error: exit status $status, expected 1"
    grep -q '^failed turns: 1$' out || fail "full standard error: the summary is still printed"
    # A pipe whose reader goes away: the arena ends as cat does, by the
    # signal, quietly, and the outputs stay as they were. The trace, the
    # statistics on standard output, and standard output by another name.
    if [ -z "$emulator" ]; then
        for options in "--trace 1-200:1" "--stats -" "--stats /dev/stdout"; do
            keep .
            # shellcheck disable=SC2046,SC2086
            "${run[@]}" --svg kept.svg --summary kept.txt --html kept.html $options \
                --ticks 2000 2>err | head -1 >/dev/null
            status=${PIPESTATUS[0]}
            [ "$status" = 141 ] || fail "| head -1, $options: exit status $status, expected 141 (SIGPIPE)"
            [ -s err ] && fail "| head -1, $options: standard error not empty: $(head -c 300 err)"
            [ "$(cat kept.svg)" = "<svg>an earlier picture</svg>" ] || fail "| head -1, $options: the picture changed"
            [ "$(cat kept.txt)" = "an earlier summary" ] || fail "| head -1, $options: the summary changed"
            [ -z "$(find . -name '.kept*')" ] || fail "| head -1, $options: temporary files left: $(find . -name '.kept*')"
        done
    fi
    ;;

progress)
    # On a terminal (script(1) gives the run one), a run whose percentage
    # stays at 0% for minutes: the progress line still follows the ticks,
    # redrawn at least twice a second.
    if ! command -v script >/dev/null; then
        echo "SKIPPED: no script(1) (Debian's bsdutils) to give the run a terminal"
        exit 0
    fi
    # The command is exec'd, so that the arena is script's own child whatever
    # shell SHELL names (dash, for one, forks for a lone command).
    # shellcheck disable=SC2016
    script -qefc "exec ${run[*]@Q} --width 300 --height 300 --organisms 5000 --ticks 1000000 --no-svg" \
        screen >/dev/null 2>&1 </dev/null &
    pid=$!
    for _ in $(seq 100); do
        grep -q 'tick 1 of 1000000' screen 2>/dev/null && break
        sleep 0.1
    done
    sleep 3
    arena=$(pgrep -P "$pid")
    [ -n "$arena" ] || fail "script(1) runs no arena: $(tr '\r' '\n' <screen | tail -n 5)"
    kill -INT "$arena"
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$arena" "$pid"
        fail "Ctrl-C on a terminal: the run still went on 30 s later"
    fi
    wait "$pid"
    drawn=$(grep -ao 'tick [0-9]* of 1000000' screen | sort -u | wc -l)
    [ "$drawn" -ge 6 ] ||
        fail "in more than 3 seconds the progress line showed $drawn ticks: $(tr '\r' '\n' <screen | tail -n 5)"
    grep -q '(0%)' screen || fail "the percentage was not 0% in the first seconds"
    ;;

permissions)
    if [ -n "$emulator" ]; then
        echo "SKIPPED: the permission cases run natively"
        exit 0
    fi
    # As an ordinary user: root, who may write anything, runs the cases as
    # nobody, in a folder that user owns. The build tree may be where nobody
    # cannot go (a clone in /root, mode 700): the program and its plug-in
    # are then copied to a folder of the temporary folder that nobody may
    # enter, and the cases run there.
    as=()
    if [ "$(id -u)" = 0 ]; then
        as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
        if ! "${as[@]}" test -x "$program" -a -x "$PWD"; then
            reachable=$(mktemp -d "${TMPDIR:-/tmp}/torvasin-permissions.XXXXXX") ||
                { echo "SKIPPED: no folder for nobody can be made in ${TMPDIR:-/tmp}"; exit 0; }
            trap 'rm -rf "$reachable"' EXIT
            chmod 755 "$reachable"
            cp "$program" "$(dirname "$program")/Torvasin.so" "$reachable/"
            program=$reachable/$(basename "$program")
            run=("$program")
            mkdir "$reachable/work"
            cd "$reachable/work" || exit 1
            if ! "${as[@]}" "$program" --version >/dev/null 2>&1; then
                echo "SKIPPED: nobody cannot run the arena even from $reachable" \
                    "(is ${TMPDIR:-/tmp} mounted noexec, or not open to other users?)"
                exit 0
            fi
        fi
        chown nobody:nogroup .
    fi
    "${as[@]}" sh -c 'printf "kept\n" >prot.svg && chmod 444 prot.svg && mkdir ro &&
        printf "kept\n" >ro/keep.svg && chmod 555 ro &&
        printf "x\n" >unreadable.so && chmod 000 unreadable.so &&
        mkdir shut && printf "kept\n" >shut/keep.svg && chmod 000 shut'
    # What the shell's redirection does with each, for the same user.
    if "${as[@]}" sh -c 'echo x >prot.svg' 2>/dev/null; then
        fail "the shell wrote the read-only file: the case shows nothing"
    fi
    "${as[@]}" sh -c 'echo x >ro/new.svg' 2>/dev/null && fail "the shell made a file in 'ro'"
    "${as[@]}" sh -c 'cat unreadable.so shut/keep.svg' >/dev/null 2>&1 &&
        fail "the shell read the unreadable plug-in or entered 'shut'"
    denied="Permission denied"
    for case in "--svg prot.svg|^torvasin-arena: cannot write 'prot.svg': $denied$" \
        "--svg ro/keep.svg|^torvasin-arena: cannot create a temporary file in 'ro' for 'ro/keep.svg': $denied$" \
        "--svg ro/new.svg|^torvasin-arena: cannot create a temporary file in 'ro' for 'ro/new.svg': $denied$" \
        "--plugin unreadable.so --no-svg|^torvasin-arena: plug-in 'unreadable.so' cannot be read: $denied$" \
        "--plugin shut/x.so --no-svg|^torvasin-arena: plug-in 'shut/x.so' cannot be read: $denied$" \
        "--plugin shut/x.so --svg shut/y.svg|^torvasin-arena: plug-in 'shut/x.so' cannot be read: $denied$"; do
        read -r -a given <<<"${case%%|*}"
        "${as[@]}" "${run[@]}" --width 20 --height 20 --organisms 3 --ticks 3 "${given[@]}" >out 2>err
        status=$?
        expect "${case%%|*}" 2 "${case#*|}"
        [ -s out ] && fail "${case%%|*}: nothing on standard output expected, got $(head -c 200 out)"
    done
    [ "$(cat prot.svg)" = kept ] || fail "the read-only file changed"
    [ "$(cat ro/keep.svg)" = kept ] || fail "the file in 'ro' changed"
    [ "$(ls -A ro)" = keep.svg ] || fail "left in 'ro': $(ls -A ro)"
    chmod 755 shut
    [ "$(ls -A shut)" = keep.svg ] || fail "left in 'shut': $(ls -A shut)"
    ;;

outputs)
    # Each case names one output; the others are the kept files, which it
    # replaces when the run succeeds and leaves as they were when it fails.
    replaced() {
        grep -q '^failed turns: 0$' kept.txt || fail "$1: the summary file was not written"
    }
    # A full device: its write error is the run's, and no other output is
    # replaced.
    keep .
    "${run[@]}" --svg "$full_device" --summary kept.txt --stats kept.csv --html kept.html >out 2>err
    status=$?
    expect "full device" 1 "^torvasin-arena: cannot write '$full_device': $full$"
    [ -c "$full_device" ] || fail "full device: no longer a device"
    kept_intact "full device" .
    # A null device takes the picture; the other outputs are replaced.
    mknod null c 1 3
    "${run[@]}" --svg null --summary kept.txt --ticks 5 >out 2>err
    status=$?
    [ "$status" = 0 ] && [ ! -s err ] || fail "null device: exit status $status, err $(cat err)"
    [ -c null ] || fail "null device: no longer a device"
    replaced "null device"
    # A FIFO is written into, for the reader at its other end.
    mkfifo fifo
    cat fifo >from-fifo &
    reader=$!
    "${run[@]}" --stats fifo --no-svg --ticks 3 >out 2>err
    status=$?
    wait "$reader"
    [ "$status" = 0 ] && [ ! -s err ] || fail "FIFO: exit status $status, err $(cat err)"
    [ -p fifo ] || fail "FIFO: no longer a FIFO"
    [ "$(wc -l <from-fifo)" = 9 ] || fail "FIFO: the reader got $(wc -l <from-fifo) lines, not 9"
    # A symbolic link: its file is replaced, the link stays.
    keep .
    ln -s kept.svg link.svg
    "${run[@]}" --svg link.svg --ticks 5 >out 2>err
    status=$?
    [ "$status" = 0 ] && [ ! -s err ] || fail "link: exit status $status, err $(cat err)"
    [ "$(readlink link.svg)" = kept.svg ] || fail "link: the link was replaced"
    grep -q '^<svg ' kept.svg || fail "link: the file it leads to was not replaced"
    if [ -n "$emulator" ]; then
        # NUL takes the picture; no file of that name appears.
        "${run[@]}" --svg NUL --ticks 5 >out 2>err
        status=$?
        [ "$status" = 0 ] && [ ! -s err ] || fail "NUL: exit status $status, err $(cat err)"
        [ -z "$(find . -iname nul)" ] || fail "NUL: a file was made: $(find . -iname nul)"
        # A read-only file is refused before the run, as a redirection
        # refuses it. (Natively the permissions mode runs this as an
        # ordinary user.)
        keep .
        chmod 444 kept.svg
        "${run[@]}" --svg kept.svg --ticks 5 >out 2>err
        status=$?
        expect "read-only" 2 "^torvasin-arena: cannot write 'kept.svg': Permission denied$"
        chmod 644 kept.svg
        kept_intact "read-only" .
    else
        # A link to standard output (what /dev/stdout is) writes there.
        ln -s /proc/self/fd/1 standard-output
        "${run[@]}" --summary standard-output --no-svg --ticks 5 >out 2>err
        status=$?
        [ "$status" = 0 ] && [ ! -s err ] || fail "standard output: exit status $status, err $(cat err)"
        [ "$(grep -c '^failed turns: 0$' out)" = 2 ] ||
            fail "standard output: not the summary twice: $(cat out)"
        [ -L standard-output ] || fail "standard output: the link was replaced"
        # A FIFO whose reader goes away.
        head -c 10 fifo >/dev/null &
        "${run[@]}" --stats fifo --no-svg --ticks 1000 >out 2>err
        status=$?
        expect "FIFO without a reader" 1 "^torvasin-arena: cannot write 'fifo': Broken pipe$"
        # Standard error by another name is written through, never replaced:
        # into a pipe, and into a file that then holds the failed turn's
        # line and the summary both.
        ln -s /proc/self/fd/2 standard-error
        "${run[@]}" --summary standard-error --no-svg --ticks 5 --fail-call 2:1:1 2>&1 >/dev/null |
            cat >piped
        status=${PIPESTATUS[0]}
        [ "$status" = 0 ] || fail "standard error, piped: exit status $status: $(cat piped)"
        grep -q '^failed turns: 1$' piped || fail "standard error, piped: no summary: $(cat piped)"
        grep -q 'turn failed' piped || fail "standard error, piped: no failed turn: $(cat piped)"
        "${run[@]}" --summary standard-error --no-svg --ticks 5 --fail-call 2:1:1 >/dev/null 2>err-file
        status=$?
        [ "$status" = 0 ] || fail "standard error, a file: exit status $status: $(cat err-file)"
        grep -q '^failed turns: 1$' err-file || fail "standard error, a file: no summary: $(cat err-file)"
        grep -q 'turn failed' err-file || fail "standard error, a file: the failed turn was lost: $(cat err-file)"
        # A replaced file keeps its mode, set-id and sticky bits included,
        # and as root its owner and group.
        owner=$(id -u):$(id -g)
        [ "$(id -u)" = 0 ] && owner=1234:4321
        for mode in 640 755 4755 2750 1644; do
            keep .
            [ "$(id -u)" = 0 ] && chown "$owner" kept.txt
            chmod "$mode" kept.txt
            "${run[@]}" --summary kept.txt --no-svg --ticks 5 >out 2>err
            status=$?
            [ "$status" = 0 ] || fail "mode $mode: exit status $status, err $(cat err)"
            replaced "mode $mode"
            [ "$(stat -c '%a %u:%g' kept.txt)" = "$mode $owner" ] ||
                fail "mode $mode: $(stat -c '%a %u:%g' kept.txt), not $mode $owner"
        done
        # The longest name this folder takes is written, its temporary file's
        # name cut short to fit; a longer one is refused before the run,
        # and named.
        longest=$(head -c 251 /dev/zero | tr '\0' x).svg
        touch "$longest" || fail "255 bytes: touch refused the name"
        "${run[@]}" --svg "$longest" --ticks 3 >out 2>err
        status=$?
        [ "$status" = 0 ] && [ ! -s err ] || fail "255 bytes: exit status $status, err $(cat err)"
        grep -q '^<svg ' "$longest" || fail "255 bytes: the picture was not written"
        "${run[@]}" --svg "x$longest" --ticks 3 >out 2>err
        status=$?
        expect "256 bytes" 2 "^torvasin-arena: cannot write 'x$longest': File name too long$"
    fi
    ;;

misbehaving)
    ulimit -c 0
    keep .
    # shellcheck disable=SC2046
    "${run[@]}" --width 10 --height 10 --organisms 3 --ticks 5 --plugin "$CRASH_PLUGIN" \
        $(kept_outputs .) >out 2>err
    status=$?
    turn="tick 2, organism 3 \\((Amber|Cobalt)"
    if [ -n "$emulator" ]; then
        # A structured exception is a failed turn like any other.
        expect "crash" 0 "^torvasin-arena: $turn\\): turn failed: structured exception 0xC0000005; the run goes on$"
        grep -q '^failed turns: 1$' out || fail "crash: the summary counts one failed turn"
    else
        expect "crash" 139 "^torvasin-arena: $turn, plug-in '.*arena_fixture_crash\\.so'\\): turn failed: signal SIGSEGV \\(Segmentation fault\\); the run ends here and the output files were left as they were$"
        kept_intact "crash" .
    fi
    if [ -z "$emulator" ]; then
        # From a batch's process: the batch fails with the process's line.
        keep .
        rm -rf tmp && mkdir tmp
        # shellcheck disable=SC2046
        TMPDIR=$PWD/tmp "${run[@]}" --width 10 --height 10 --organisms 3 --ticks 5 --runs 2 \
            --jobs 2 --plugin "$CRASH_PLUGIN" $(kept_outputs .) >out 2>err
        status=$?
        expect "crash in a batch" 1 "^torvasin-arena: run [12], $turn, plug-in '.*arena_fixture_crash\.so'\): turn failed: signal SIGSEGV \(Segmentation fault\); the run ends here and the output files were left as they were$"
        kept_intact "crash in a batch" .
        [ -z "$(ls -A tmp)" ] || fail "crash in a batch: left in the temporary folder: $(find tmp)"
        # A stack that overflows: the handler has a stack of its own.
        keep .
        # shellcheck disable=SC2046
        "${run[@]}" --width 10 --height 10 --organisms 3 --ticks 5 --plugin "$OVERFLOW_PLUGIN" \
            $(kept_outputs .) >out 2>err
        status=$?
        expect "stack overflow" 139 "^torvasin-arena: $turn, plug-in '.*arena_fixture_overflow\.so'\): turn failed: signal SIGSEGV \(Segmentation fault\); the run ends here and the output files were left as they were$"
        kept_intact "stack overflow" .
    fi
    keep .
    # shellcheck disable=SC2046
    "${run[@]}" --width 10 --height 10 --organisms 3 --ticks 5 --plugin "$EXIT_PLUGIN" \
        $(kept_outputs .) >out 2>err
    status=$?
    [ "$status" = 3 ] || fail "exit: exit status $status, expected the plug-in's 3"
    kept_intact "exit" .
    ;;

memory)
    # Under a limit of 0.5 GB (ulimit -v) the largest grid cannot be held:
    # it is refused before the run, with the estimate.
    if ! (ulimit -v 500000 && "${run[@]}" --version >/dev/null 2>&1); then
        echo "SKIPPED: this build cannot start under ulimit -v (a sanitizer's shadow memory)"
        exit 0
    fi
    keep .
    # shellcheck disable=SC2046
    (ulimit -v 500000 && exec "${run[@]}" --width 10000 --height 10000 $(kept_outputs .)) \
        >out 2>err
    status=$?
    expect "memory" 2 "^torvasin-arena: a 10000x10000 grid with 200 organisms needs about [0-9.]+ GB, more than the 0\\.5 GB this program may use \\(the limit that ulimit sets\\)$"
    kept_intact "memory" .
    [ -s out ] && fail "memory: nothing on standard output expected, got $(head -c 200 out)"
    ;;

sync)
    keep .
    # shellcheck disable=SC2046
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 LD_PRELOAD=$FAILING_SYNC \
        "${run[@]}" $(kept_outputs .) >out 2>err
    status=$?
    expect "failed sync" 1 "^torvasin-arena: cannot write '\\./kept\\.svg': Input/output error$"
    kept_intact "failed sync" .
    ;;

short-writes)
    # The same run with every write cut short and without: the same bytes
    # in every output, and on standard output into a pipe.
    options=(--width 60 --height 40 --organisms 30 --ticks 40 --summary run.txt --stats run.csv
        --stats-organisms run.jsonl --svg run.svg --html run.html --trace 1-40:3)
    mkdir plain short
    (cd plain && "${run[@]}" "${options[@]}" 2>err | cat >out) || fail "the plain run failed"
    (cd short && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
        LD_PRELOAD=$SHORT_WRITES "${run[@]}" "${options[@]}" 2>err | (sleep 1 && cat >out)) ||
        fail "the run with short writes failed: $(cat short/err)"
    for file in out run.txt run.csv run.jsonl run.svg run.html; do
        [ -s "plain/$file" ] || fail "$file: empty"
        # The page names the folder its run started in: plain/ and short/.
        cmp -s <(sed 's|"folder":"[^"]*"||' "plain/$file") \
            <(sed 's|"folder":"[^"]*"||' "short/$file") || fail "$file differs after short writes"
    done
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
        "--sizes|2000000|--density|1000" "^torvasin-arena-bench: --sizes: 2000000 organisms at 1000 cells each need about [0-9.]+ GB, more than the [0-9.]+ GB this program may use \\((half of this machine's memory|half of this 32-bit process's address space)\\)$"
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
    "${run[@]}" --sizes 50 --ticks 1 --turns 1 >"$full_device" 2>err
    status=$?
    expect "bench, full standard output" 1 "^torvasin-arena-bench: cannot write standard output: $full$"
    ;;

*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

checks_done

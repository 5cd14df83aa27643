#!/usr/bin/env bash
# A job array on a local Slurm gives what one machine gives: munge, slurmctld
# and slurmd started here on localhost (as root, with a key, a socket, ports
# and state of their own in WORK), an array of four tasks of
# tools/cluster/arena-array.sh and the gather step as a job that depends on
# it, for a batch (summary and statistics) and for a match (games and
# report, with the SPRT applied by the gather) and for a sweep (its tidy
# table and statistics). Each gathered file must be
# byte for byte the one --jobs 4 writes on this machine. Every daemon
# started here is stopped on the way out, whatever happens. A step that
# fails says which ("FAILED: starting slurmd: ...") and shows the daemons'
# logs; a machine that cannot run a local Slurm (no munge or Slurm, not
# root, no cgroup file system, no localhost) skips, naming what is missing.
#
# Usage: slurm_test.sh WORK PROGRAM RIVAL SOURCE
# CGROUP_MOUNTS, for the test of this script, is the mount table read for
# the cgroup file system (/proc/mounts).
set -eEuo pipefail
work=$1 program=$2 rival=$3 source=$4
for daemon in munged slurmctld slurmd sbatch; do
    if ! command -v "$daemon" >/dev/null; then
        echo "SKIPPED: $daemon is not installed (tools/setup.sh installs munge and slurm-wlm)"
        exit 0
    fi
done
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: a local Slurm runs as root here"
    exit 0
fi
# slurmd will not start without a cgroup file system on /sys/fs/cgroup (a
# container whose /sys was bound without its submounts has none).
if ! grep -qE '^[^ ]+ /sys/fs/cgroup(/[^ ]*)? cgroup2? ' "${CGROUP_MOUNTS:-/proc/mounts}"; then
    echo "SKIPPED: no cgroup file system is mounted on /sys/fs/cgroup, which slurmd needs"
    exit 0
fi
if ! getent hosts localhost | grep -qw 127.0.0.1; then
    echo "SKIPPED: localhost does not resolve to 127.0.0.1 (/etc/hosts), where the daemons listen"
    exit 0
fi

rm -rf "$work"
mkdir -p "$work/state" "$work/spool" "$work/out"
cd "$work"
# The daemons' logs, for a step that failed.
logs() {
    local log
    for log in munged.log slurmctld.log slurmd.log; do
        echo "--- $work/$log:" >&2
        cat "$log" >&2 2>/dev/null || echo "(none)" >&2
    done
}
# step WHAT COMMAND...: runs the command; when it fails, says which step
# failed, with its status, and shows the daemons' logs.
step() {
    local what=$1 status=0
    shift
    "$@" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAILED: $what: '$*' exited with status $status; the daemons' logs:" >&2
        logs
        exit 1
    fi
}
# Any other command that fails is named too.
trap 'status=$?; echo "FAILED: line $LINENO: '"'"'$BASH_COMMAND'"'"' exited with status $status; the daemons'"'"' logs:" >&2; logs; exit 1' ERR
pids=()
stop() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        # Not our children (they daemonize): wait until each is gone.
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
}
trap stop EXIT
# Waits for a daemon's pid file and remembers the daemon.
started() {
    for _ in $(seq 100); do
        if [ -s "$1" ]; then
            pids+=("$(cat "$1")")
            return 0
        fi
        sleep 0.1
    done
    echo "FAILED: starting $2: no pid file after 10 seconds; the daemons' logs:" >&2
    logs
    exit 1
}

head -c 1024 /dev/urandom >munge.key
chmod 400 munge.key
# Its origin given, munged need not look up this machine's own name, which
# /etc/hosts may not have.
step "starting munged" munged --force --key-file="$work/munge.key" --socket="$work/munge.socket" \
    --pid-file="$work/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munged.seed" \
    --origin=127.0.0.1
started munged.pid munged

# Ports of this test's own, away from a Slurm the machine may run.
port=$((20000 + $$ % 20000))
cat >slurm.conf <<CONF
ClusterName=torvasin-test
SlurmctldHost=localhost
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
MinJobAge=300
NodeName=localhost NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=4 RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
step "starting slurmctld" slurmctld -f "$SLURM_CONF" -i
started slurmctld.pid slurmctld
step "starting slurmd" slurmd -f "$SLURM_CONF" -N localhost
started slurmd.pid slurmd
idle=
for _ in $(seq 100); do
    sinfo -h -o %t 2>/dev/null | grep -qx idle && idle=1 && break
    sleep 0.2
done
if [ -z "$idle" ]; then
    echo "FAILED: waiting for the node: not idle after 20 seconds ($(sinfo -h -o %t 2>&1)); the daemons' logs:" >&2
    logs
    exit 1
fi

export ARENA=$program
failed=0
# Runs the array over SEEDS seeds from FIRST with these options, then the
# gather step after it, and waits for the gather.
array() {
    local out=$1 first=$2 seeds=$3
    shift 3
    local job
    mkdir -p "$out"
    job=$(sbatch --parsable --array=0-3 --chdir="$work" --output="$out/task-%a.log" \
        "$source/tools/cluster/arena-array.sh" "$out" "$first" "$seeds" "$@") || {
        echo "FAILED: submitting the array for $out; the daemons' logs:" >&2
        logs
        exit 1
    }
    # A failed task makes the dependency one that can never be met: the
    # gather is then cancelled rather than left waiting. The three arrays within
    # CTest's 240 seconds, so that the trap still stops the daemons.
    timeout 70 sbatch --wait --dependency="afterok:$job" --kill-on-invalid-dep=yes \
        --chdir="$work" --output="$out/gather.log" \
        "$source/tools/cluster/gather.sh" "$out" "$first" "$seeds" "$@" >/dev/null || {
        echo "FAILED: the array or its gather in $out failed; the tasks' logs:" >&2
        cat "$out"/*.log >&2 || true
        logs
        failed=1
    }
}
same() {
    if cmp "$1" "$2"; then
        echo "same: $2"
    else
        echo "FAILED: $2 is not $1" >&2
        failed=1
    fi
}

# A batch of 10 runs in parts of 3, 3, 3 and 1.
small=(--width 64 --height 64 --organisms 20 --ticks 50)
ARENA_STATS=1 array "$work/out/batch" 7 10 --no-svg "${small[@]}"
step "the batch with --jobs 4" "$program" --no-svg "${small[@]}" --seed 7 --runs 10 --jobs 4 --quiet \
    --summary one-summary.csv --stats one-stats.csv >/dev/null
same one-summary.csv out/batch/summary.csv
same one-stats.csv out/batch/stats.csv

# A match of 30 seeds, the SPRT applied by the gather step.
sides=(--kind "Amber=$program.so" --kind "Cobalt=$rival")
cp "$(dirname "$program")/Torvasin.so" "$program.so"
array "$work/out/match" 1 30 match "${small[@]}" "${sides[@]}" --sprt 0,10,0.05,0.05
step "the match with --jobs 4" "$program" match "${small[@]}" "${sides[@]}" --sprt 0,10,0.05,0.05 \
    --seed 1 --runs 30 --jobs 4 --quiet --games one-games.csv >one-report.txt
same one-games.csv out/match/games.csv
same one-report.txt out/match/report.txt

# A sweep of 12 runs in parts of 3, its tidy table and statistics.
cat >sweep.toml <<TOML
[design]
replicates = 3
seed = 4
[factors]
width = [48, 64]
height = 48
organisms = [10, 20]
ticks = 30
[factors.kinds]
Cobalt = "$rival"
TOML
mkdir -p "$work/out/sweep"
job=$(ARENA_STATS=1 sbatch --parsable --array=0-3 --chdir="$work" \
    --output="$work/out/sweep/task-%a.log" "$source/tools/cluster/arena-array.sh" \
    "$work/out/sweep" sweep sweep.toml)
ARENA_STATS=1 timeout 40 sbatch --wait --dependency="afterok:$job" --kill-on-invalid-dep=yes \
    --chdir="$work" --output="$work/out/sweep/gather.log" \
    "$source/tools/cluster/gather.sh" "$work/out/sweep" sweep sweep.toml >/dev/null || {
    echo "FAILED: the sweep's array or its gather failed:" >&2
    cat "$work"/out/sweep/*.log >&2
    failed=1
}
"$program" sweep sweep.toml --jobs 4 --table one-table.csv --manifest one-manifest.json \
    --stats one-sweep-stats.csv >/dev/null
same one-table.csv out/sweep/table.csv
same one-sweep-stats.csv out/sweep/stats.csv

# A league of three entrants over 10 seeds, joined by the gather step.
entrants=(--entrant "torvasin=$program.so" --entrant "rival=$rival" --entrant "copy=$program.so")
cp "$program.so" "$program-copy.so"
entrants[5]="copy=$program-copy.so"
array "$work/out/league" 1 10 league "${small[@]}" "${entrants[@]}" --bootstrap 200
"$program" league "${small[@]}" "${entrants[@]}" --bootstrap 200 --seed 1 --runs 10 \
    --jobs 4 --quiet --games one-league.csv --ratings one-ratings.csv >one-league.txt
same one-league.csv out/league/games.csv
same one-ratings.csv out/league/ratings.csv
same one-league.txt out/league/report.txt

[ "$failed" = 0 ] || exit 1
echo "the gathered array equals --jobs 4"

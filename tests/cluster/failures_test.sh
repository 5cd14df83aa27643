#!/usr/bin/env bash
# The Slurm test on a machine that cannot run it: without a cgroup file
# system it skips and says so; with a slurmd that cannot start it fails,
# naming the step and showing the daemons' logs. (Where the Slurm test
# itself skips for want of munge, Slurm or root, so does this one.)
#
# Usage: failures_test.sh WORK PROGRAM RIVAL SOURCE
set -uo pipefail
work=$1 program=$2 rival=$3 source=$4
test=$source/tests/cluster/slurm_test.sh
. "$source/tests/support/checks.sh"
in_fresh "$work"
mkdir bin

# No cgroup file system in the mount table.
: >"$work/mounts"
output=$(CGROUP_MOUNTS=$work/mounts bash "$test" "$work/no-cgroups" "$program" "$rival" "$source" 2>&1)
status=$?
case $output in
"SKIPPED: no cgroup file system is mounted on /sys/fs/cgroup, which slurmd needs") ;;
"SKIPPED: "*)
    echo "$output"
    exit 0
    ;;
*) fail "without cgroups: status $status, printed '$output'" ;;
esac
[ "$status" = 0 ] || fail "without cgroups: exit status $status"

# A slurmd that fails as one without cgroups does.
cat >"$work/bin/slurmd" <<'FAKE'
#!/bin/sh
echo "slurmd: error: cannot start here" >&2
exit 1
FAKE
chmod +x "$work/bin/slurmd"
output=$(PATH=$work/bin:$PATH bash "$test" "$work/no-slurmd" "$program" "$rival" "$source" 2>&1)
status=$?
[ "$status" = 1 ] || fail "failing slurmd: exit status $status, expected 1"
for want in "slurmd: error: cannot start here" \
    "FAILED: starting slurmd: 'slurmd -f $work/no-slurmd/slurm.conf -N localhost' exited with status 1; the daemons' logs:" \
    "--- $work/no-slurmd/munged.log:" "--- $work/no-slurmd/slurmctld.log:"; do
    grep -qxF -- "$want" <<<"$output" || fail "failing slurmd: no line '$want' in:
$output"
done
# The daemons that did start are stopped.
for daemon in munged slurmctld; do
    pidfile=$work/no-slurmd/$daemon.pid
    if [ -s "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        fail "failing slurmd: $daemon still runs"
        kill "$(cat "$pidfile")"
    fi
done

checks_done "the Slurm test names what it lacks and the step that fails"

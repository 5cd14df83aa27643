#!/usr/bin/env bash
# The build scripts' JOBS setting (tools/jobs.sh, sourced by tools/main.sh,
# tools/test.sh and bench/run.sh): a whole number sets the parallel jobs
# and is said; anything else stops the script with exit status 2 and one
# line; unset, one job a core, said too.
#   jobs_test.sh SOURCE
source=$1
. "$source/tests/support/checks.sh"
jobs_of() {  # prints what the script says, then "jobs=N", or the exit status
    bash -c '. "$1" && echo "jobs=$jobs"' main.sh "$source/tools/jobs.sh" 2>&1
    echo "status=$?"
}
output=$(JOBS=3 jobs_of)
[ "$output" = $'main.sh: 3 parallel jobs (JOBS)\njobs=3\nstatus=0' ] || fail "JOBS=3: '$output'"
output=$(env -u JOBS bash -c "$(declare -f jobs_of); source=$source; jobs_of")
cores=$(nproc)
[ "$output" = "main.sh: $cores parallel jobs, one a core (JOBS=N sets another number)"$'\n'"jobs=$cores"$'\nstatus=0' ] ||
    fail "JOBS unset: '$output'"
for bad in 0 -2 x 3x ' '; do
    output=$(JOBS=$bad jobs_of)
    [ "$output" = "main.sh: JOBS: '$bad' is not a whole number from 1 on"$'\nstatus=2' ] ||
        fail "JOBS='$bad': '$output'"
done
checks_done "JOBS sets the parallel jobs, and a bad one is refused"

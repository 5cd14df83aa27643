# Sourced by tools/preamble.sh: sets jobs, the number of parallel build and
# test jobs, to JOBS when it is set (a whole number from 1 on), else to the
# number of cores, and says which. A JOBS that is not a number stops the
# script with exit status 2.
if [ -n "${JOBS:-}" ]; then
    if ! [[ $JOBS =~ ^[1-9][0-9]*$ ]]; then
        echo "${0##*/}: JOBS: '$JOBS' is not a whole number from 1 on" >&2
        exit 2
    fi
    jobs=$JOBS
    echo "${0##*/}: $jobs parallel jobs (JOBS)"
else
    jobs=$(nproc)
    echo "${0##*/}: $jobs parallel jobs, one a core (JOBS=N sets another number)"
fi

# The start of every script that builds: sourced by tools/main.sh,
# tools/test.sh and bench/run.sh. Stops at the first failing command, runs
# from the root of the repository, installs what is missing (tools/setup.sh,
# the set that $needs names: main, or all when unset) and sets jobs, the
# number of parallel build and test jobs: JOBS when it is set (a whole
# number from 1 on), else every core; the script says which.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
. tools/jobs.sh
tools/setup.sh "${needs:-all}"

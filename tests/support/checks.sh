# Sourced by the tests written in shell, which count their failed checks and
# go on after one, so that a run shows every check that failed:
#   in_fresh WORK        removes the folder WORK, makes it again and goes there
#   fail TEXT            says "FAILED: TEXT" on standard error and counts it
#   checks_done [TEXT]   ends the test: exit status 1 saying how many checks
#                        failed, else TEXT ("all checks passed") and 0
failures=0
in_fresh() {
    rm -rf "$1"
    mkdir -p "$1"
    cd "$1" || exit 1
}
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
checks_done() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "${1:-all checks passed}"
    exit 0
}

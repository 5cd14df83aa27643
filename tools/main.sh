#!/usr/bin/env bash
# The main job: builds the two libraries (Torvasin.so natively, Torvasin.dll
# for Windows i386), the native arena and validator and the example
# organisms (walker.so, climber.so), which the README and docs/organisms.md
# use, and nothing else (no test program, no benchmark: tools/test.sh builds
# those), then runs the arena with its
# defaults: it prints the summary and writes it, the picture, the per-tick
# statistics and the replay page to files, and says where each is. The build
# shows its progress; a step that fails shows why.
needs=main . "$(dirname "$0")/preamble.sh"

log=$(mktemp)
err=$(mktemp)
trap 'rm -f "$log" "$err"' EXIT

# build PRESET TARGET...: configures the preset (which says little worth
# seeing unless it fails; a part left out for a missing package is no
# failure here) and builds those targets alone.
build() {
    local preset=$1
    shift
    echo "main: building $preset: $*"
    if ! cmake --preset "$preset" -DTORVASIN_REQUIRE_PARTS=OFF >"$log" 2>"$err"; then
        cat "$log" "$err" >&2
        echo "main: configuring the $preset build failed" >&2
        exit 1
    fi
    local part program
    for part in ARENA:torvasin-arena VALIDATE:torvasin-validate; do
        program=${part#*:}
        if [[ " $* " == *" $program "* ]] && grep "left out (TORVASIN_BUILD_${part%%:*})" "$err" >&2; then
            echo "main: the $preset build cannot build $program" >&2
            exit 1
        fi
    done
    # Ninja shows one status line on a terminal, a line per step elsewhere,
    # and every compiler error.
    if ! cmake --build --preset "$preset" -j "$jobs" --target "$@"; then
        echo "main: the $preset build failed" >&2
        exit 1
    fi
}

build native Torvasin torvasin-arena torvasin-validate walker climber
build windows-i386 Torvasin
echo "built build/native/Torvasin.so, torvasin-arena, torvasin-validate, walker.so and climber.so, and build/windows-i386/Torvasin.dll"
echo

# Extra arguments go to the arena (--ticks 500, --seed 7, --runs 5, ...);
# the outputs they do not name get the names here.
given() {  # given OPTION ARGS...: the value of the last OPTION in ARGS, or nothing
    local option=$1 value=
    shift
    while [ $# -gt 0 ]; do
        case $1 in
        "$option") value=${2-} && shift ;;
        "$option"=*) value=${1#*=} ;;
        esac
        shift
    done
    printf '%s' "$value"
}
named() {  # named OPTION ARGS...: whether ARGS give OPTION
    local option=$1 argument
    shift
    for argument; do
        [ "$argument" = "$option" ] || [[ $argument == "$option="* ]] && return 0
    done
    return 1
}
defaults=()
named --summary "$@" || defaults+=(--summary arena-summary.txt)
named --stats "$@" || defaults+=(--stats arena.csv)
named --html "$@" || defaults+=(--html arena.html)
cd build/native
./torvasin-arena "${defaults[@]}" "$@"
echo
# Where each output went, as the arena was told.
where() {
    case $1 in
    "") echo "none" ;;
    -) echo "standard output (above)" ;;
    /*) echo "$1" ;;
    *) echo "build/native/$1" ;;
    esac
}
summary=$(given --summary "${defaults[@]}" "$@")
picture=$(given --svg "$@")
named --no-svg "$@" && picture= || picture=${picture:-arena.svg}
echo "summary (above): $(where "$summary")"
echo "picture: $(where "$picture")"
echo "statistics (a row per tick and kind): $(where "$(given --stats "${defaults[@]}" "$@")")"
echo "replay (open it in a browser): $(where "$(given --html "${defaults[@]}" "$@")")"

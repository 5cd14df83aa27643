#!/usr/bin/env bash
# The main job: builds the two libraries (Torvasin.so natively, Torvasin.dll
# for Windows i386) and the native arena, and nothing else (no test program,
# no benchmark: tools/test.sh builds those), then runs the arena with its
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
    if [[ " $* " == *" torvasin-arena "* ]] && grep 'left out (TORVASIN_BUILD_ARENA)' "$err" >&2; then
        echo "main: the $preset build cannot build the arena" >&2
        exit 1
    fi
    # Ninja shows one status line on a terminal, a line per step elsewhere,
    # and every compiler error.
    if ! cmake --build --preset "$preset" -j "$jobs" --target "$@"; then
        echo "main: the $preset build failed" >&2
        exit 1
    fi
}

build native Torvasin torvasin-arena
build windows-i386 Torvasin
echo "built build/native/Torvasin.so and build/windows-i386/Torvasin.dll"
echo

# Extra arguments go to the arena (--ticks 500, --seed 7, --runs 5, ...);
# the four outputs are named here.
cd build/native
./torvasin-arena --summary arena-summary.txt --stats arena.csv --html arena.html "$@"
echo
echo "summary (above): build/native/arena-summary.txt"
echo "picture: build/native/arena.svg"
echo "statistics (CSV, a row per tick and kind): build/native/arena.csv"
echo "replay (open it in a browser): build/native/arena.html"

#!/usr/bin/env bash
# The main job: builds everything (the native build and the Windows build),
# then runs the arena with its defaults: it prints the summary and writes it,
# the picture, the per-tick statistics and the replay page to files, and says
# where each is. The build shows its progress; a step that fails shows why.
. "$(dirname "$0")/preamble.sh"

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Configuring says little worth seeing unless it fails.
configure() {
    if ! cmake --preset "$1" >"$log" 2>&1; then
        cat "$log" >&2
        echo "main: configuring the $1 build failed" >&2
        exit 1
    fi
}

for preset in native windows-i386; do
    echo "main: building $preset"
    configure "$preset"
    # Ninja shows one status line on a terminal, a line per step elsewhere,
    # and every compiler error.
    if ! cmake --build --preset "$preset" -j "$jobs"; then
        echo "main: the $preset build failed" >&2
        exit 1
    fi
done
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

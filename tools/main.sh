#!/usr/bin/env bash
# The main job: builds everything (the native build and the Windows build),
# then runs the arena with its defaults: it prints the summary and writes the
# picture, the per-tick statistics and the replay page.
. "$(dirname "$0")/preamble.sh"

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" >/dev/null
cmake --preset windows-i386 >/dev/null
cmake --build --preset windows-i386 -j "$jobs" >/dev/null
echo "built build/native/Torvasin.so and build/windows-i386/Torvasin.dll"
echo

cd build/native
./torvasin-arena --stats arena.csv --html arena.html "$@"
echo "picture: build/native/arena.svg"
echo "statistics: build/native/arena.csv"
echo "replay (open it in a browser): build/native/arena.html"

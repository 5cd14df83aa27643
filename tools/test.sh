#!/usr/bin/env bash
# Builds everything and runs every test: natively, then the Windows build
# under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh

jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

cmake --preset windows-i386 >/dev/null
cmake --build --preset windows-i386 -j "$jobs"
tools/wine-session.sh start build/windows-i386
trap 'tools/wine-session.sh stop build/windows-i386' EXIT
ctest --preset windows-i386 -j "$jobs"

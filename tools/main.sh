#!/usr/bin/env bash
# Builds both libraries and prints what each exports.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native --target Torvasin >/dev/null
cmake --preset windows-i386 >/dev/null
cmake --build --preset windows-i386 --target Torvasin >/dev/null

echo "== build/native/Torvasin.so: exported symbols"
nm -D --defined-only build/native/Torvasin.so
echo
echo "== build/windows-i386/Torvasin.dll: export directory and imports"
i686-w64-mingw32-objdump -p build/windows-i386/Torvasin.dll |
    sed -n '/^The Import Tables/,/^The Function Table/p;/^There is an export table/,/^PE File Base/p' |
    grep -v '^PE File Base'

#!/usr/bin/env bash
# Checks every C and C++ source in the repository against the committed
# .clang-format and names each file that clang-format would change; exit
# status 1 when there is one ("clang-format -i FILE" formats it).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is not installed (Debian's clang-format)" >&2
    exit 1
fi

differ=()
while IFS= read -r -d '' file; do
    clang-format --style=file "$file" | cmp -s - "$file" || differ+=("$file")
done < <(git ls-files -z -- '*.c' '*.h' '*.cc' '*.cpp' '*.hpp')
if [ ${#differ[@]} -ne 0 ]; then
    for file in "${differ[@]}"; do
        echo "check-format: $file is not formatted as .clang-format says" >&2
    done
    echo "check-format: ${#differ[@]} of the sources differ; clang-format -i formats them" >&2
    exit 1
fi

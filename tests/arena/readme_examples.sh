#!/usr/bin/env bash
# Keeps the README's examples true: every fenced block whose first line is
# "$ ./torvasin-arena ..." is run (in WORK, with the program from BUILD), and
# what it prints, standard output then standard error, must be the rest of
# the block. A line "   ..." in the block stands for any number of lines.
#   readme_examples.sh README BUILD WORK
set -uo pipefail
readme=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

# Splits the examples into example-N.cmd and example-N.expected.
awk '
    /^```/ {
        if (inside) { inside = 0; if (taking) close(out); taking = 0; next }
        inside = 1; first = 1; next
    }
    inside && first {
        first = 0
        if ($0 ~ /^\$ \.\/torvasin-arena( |$)/) {
            n++
            print substr($0, 3) > ("example-" n ".cmd"); close("example-" n ".cmd")
            out = "example-" n ".expected"; printf "" > out; taking = 1
        }
        next
    }
    inside && taking { print > out }
' "$readme"

count=0
failures=0
for command in example-*.cmd; do
    [ -e "$command" ] || break
    count=$((count + 1))
    name=${command%.cmd}
    line=$(cat "$command")
    # ./torvasin-arena is the built program; the plug-in is found beside it.
    bash -c "${line/.\/torvasin-arena/$build/torvasin-arena}" >"$name.actual" 2>&1
    # Each expected line in turn; "..." skips ahead to the next line that
    # matches what follows it.
    if ! awk -v expected="$name.expected" '
        BEGIN {
            while ((getline line < expected) > 0) want[++w] = line
        }
        { got[++g] = $0 }
        END {
            j = 1
            for (i = 1; i <= w; i++) {
                if (want[i] ~ /^ *\.\.\.$/) {
                    if (i == w) exit 0
                    while (j <= g && got[j] != want[i + 1]) j++
                    continue
                }
                if (j > g || got[j] != want[i]) {
                    printf "line %d: expected \"%s\", got \"%s\"\n", i, want[i], (j > g ? "(end)" : got[j])
                    exit 1
                }
                j++
            }
            if (j <= g) { printf "more output than the README shows: \"%s\"\n", got[j]; exit 1 }
        }' "$name.actual"; then
        echo "FAILED: README example '$line' prints:" >&2
        cat "$name.actual" >&2
        failures=$((failures + 1))
    fi
done
if [ "$count" -lt 4 ]; then
    echo "FAILED: found only $count examples in $readme" >&2
    exit 1
fi
[ "$failures" -eq 0 ] || exit 1
echo "$count README examples print what the README shows"

#!/usr/bin/env bash
# Checks the sources' formatting, then builds everything and runs every
# test: natively, then the Windows build under Wine. Every part is built: a
# package missing for one is an error here (TORVASIN_REQUIRE_PARTS).
. "$(dirname "$0")/preamble.sh"

tools/check-format.sh

cmake --preset native -DTORVASIN_REQUIRE_PARTS=ON >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

# The native tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (leaks included), simultaneous turns under ThreadSanitizer, and a bounded
# fuzz run from the committed corpus.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:print_stacktrace=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cmake --preset asan -DTORVASIN_REQUIRE_PARTS=ON >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target torvasin_reliability_tests
ctest --preset tsan -R ConcurrencyTest --no-tests=error
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target torvasin_fuzz_host
ctest --preset fuzz -L fuzz --no-tests=error

# The Windows benchmark replays the calls that the native build recorded
# (TORVASIN_BENCH_REPLAYS, by default in build/native).
cmake --preset windows-i386 -DTORVASIN_REQUIRE_PARTS=ON >/dev/null
cmake --build --preset windows-i386 -j "$jobs"
tools/wine-session.sh start build/windows-i386
trap 'tools/wine-session.sh stop build/windows-i386' EXIT
ctest --preset windows-i386 -j "$jobs"

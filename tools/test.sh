#!/bin/sh
# Builds the test suite under AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -e
cd "$(dirname "$0")/.."
sh tools/deps.sh
jobs=$(nproc 2>/dev/null || echo 8)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DBUILD_TESTS=ON
cmake --build build-test -j "$jobs"
cd build-test
# Every process the tests start (Xvfb, the server and client programs, the
# scripts) inherits this mark, so one that outlived the run is found below.
KELVORANDIX_TESTRUN="$$.$(date +%s)"
export KELVORANDIX_TESTRUN
mark="KELVORANDIX_TESTRUN=$KELVORANDIX_TESTRUN"
status=0
ctest --output-on-failure -j "$jobs" --timeout 600 || status=$?
left=0
for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" = "$$" ] && continue
    if tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "$mark"; then
        command=$(tr '\0' ' ' 2>/dev/null <"$dir/cmdline" || true)
        [ -n "$command" ] || continue
        echo "left behind by the tests: $pid $command"
        kill -9 "$pid" 2>/dev/null || true
        left=1
    fi
done
if [ "$left" -ne 0 ]; then
    echo "the tests left processes running"
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"

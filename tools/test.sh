#!/bin/sh
# Builds the test suite under AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -e
cd "$(dirname "$0")/.."
sh tools/deps.sh
jobs=$(nproc 2>/dev/null || echo 8)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DBUILD_TESTS=ON
cmake --build build-test -j "$jobs"
cd build-test
# LeakSanitizer's thread tracer can crash at the exit of a GL test program on a
# loaded machine, after its tests passed: a failed test gets one more run,
# and a real failure fails both
ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2

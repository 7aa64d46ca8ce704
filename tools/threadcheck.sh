#!/bin/sh
# Runs one test program's threaded cases under ThreadSanitizer and, unless HELGRIND=0, under valgrind's helgrind, each on a build of its own without AddressSanitizer; on demand, not part of CI.
# Usage: sh tools/threadcheck.sh TEST_TARGET GTEST_FILTER
set -e
test=$1
filter=$2
if [ -z "$test" ] || [ -z "$filter" ]; then
    echo "usage: sh tools/threadcheck.sh TEST_TARGET GTEST_FILTER" >&2
    exit 2
fi
cd "$(dirname "$0")/.."
jobs=${JOBS:-4}

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF -DBUILD_TESTS=ON \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j "$jobs" --target "$test"
echo "== ThreadSanitizer"
# SDL's own threads and locks are not instrumented
TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$PWD/tests/support/tsan.supp" "build-tsan/tests/$test" --gtest_filter="$filter"

if [ "${HELGRIND:-1}" != 0 ]; then
    cmake -S . -B build-helgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF -DBUILD_TESTS=ON
    cmake --build build-helgrind -j "$jobs" --target "$test"
    echo "== helgrind"
    valgrind --tool=helgrind --error-exitcode=66 "build-helgrind/tests/$test" --gtest_filter="$filter"
fi
echo "$test: clean"

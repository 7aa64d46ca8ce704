#!/bin/sh
# Runs a visibility-set generation on worker threads under ThreadSanitizer and under valgrind's helgrind, each on a build of its own without AddressSanitizer; on demand, not part of CI.
set -e
cd "$(dirname "$0")/.."
jobs=${JOBS:-4}
test=test_engine_render_pvsworker
filter='PvsThreads.*'

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF -DBUILD_TESTS=ON \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j "$jobs" --target "$test"
echo "== ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "build-tsan/tests/$test" --gtest_filter="$filter"

cmake -S . -B build-helgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF -DBUILD_TESTS=ON
cmake --build build-helgrind -j "$jobs" --target "$test"
echo "== helgrind"
valgrind --tool=helgrind --error-exitcode=66 "build-helgrind/tests/$test" --gtest_filter="$filter"
echo "pvsthreads: both runs clean"

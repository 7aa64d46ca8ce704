#!/bin/sh
# Runs the many-thread shadow-ray test under ThreadSanitizer and helgrind; on demand, not part of CI.
exec sh "$(dirname "$0")/threadcheck.sh" test_engine_physics_shadowray 'ShadowThreads.*'

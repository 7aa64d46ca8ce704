#!/bin/sh
# Runs a visibility-set generation on worker threads under ThreadSanitizer and helgrind; on demand, not part of CI.
exec sh "$(dirname "$0")/threadcheck.sh" test_engine_render_pvsworker 'PvsThreads.*'

#!/bin/sh
# Runs the server browser's resolver and connect threads under ThreadSanitizer only; on demand, not part of CI.
HELGRIND=0 exec sh "$(dirname "$0")/threadcheck.sh" test_engine_shell_serverbrowser 'serverbrowsertest.*'

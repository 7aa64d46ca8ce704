#!/bin/sh
# Runs the threaded lightmap runs under ThreadSanitizer (helgrind is too slow for them); on demand, not part of CI.
HELGRIND=0 exec sh "$(dirname "$0")/threadcheck.sh" test_engine_lighting_lightcalc 'LightRuns.*'

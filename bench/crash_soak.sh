#!/usr/bin/env bash
# Crash safety at length: rounds of concurrent note adds and saved-job toggles from three
# clients against a headless velmora, each round ended by SIGKILL at a random moment, then
# the database file checked (integrity, and every write answered 200 before the kill).
#
#   bench/crash_soak.sh [rounds]        (default 100)
#
# VLM_CRASH_SEED=N repeats the kill moments and slug choices of the run that printed seed N.
#
# Runs the CrashSafety test of build/tests/store/store_integration_test (VLM_STORE_ITEST
# names another build) and prints kills, integrity results, acknowledged writes and
# acknowledged writes lost; the exit status is the test's, so any loss fails the run.
# It starts the program on the engine's ports: run it while no other test does.
set -euo pipefail

Rounds=${1:-100}
Binary=${VLM_STORE_ITEST:-build/tests/store/store_integration_test}
[ -x "$Binary" ] || { echo "crash_soak: no test program at $Binary (build store_integration_test)" >&2; exit 1; }

Log=$(mktemp "${TMPDIR:-/tmp}/velmora-crash-soak-XXXXXX")
trap 'rm -f "$Log"' EXIT
Started=$SECONDS
Status=0
VLM_CRASH_ROUNDS=$Rounds "$Binary" --gtest_filter='CrashSafety.*' >"$Log" 2>&1 || Status=$?
if [ "$Status" -ne 0 ]; then
  grep -E -A3 'Failure$' "$Log" || cat "$Log"
fi
grep '^crash safety:' "$Log" || echo "crash safety: no figures (the test ended early)"
echo "crash_soak: $Rounds rounds in $((SECONDS - Started)) s, test status $Status"
exit "$Status"

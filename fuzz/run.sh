#!/usr/bin/env bash
# Runs every libFuzzer target for a while on a copy of its committed corpus (what the
# fuzzer adds stays out of the repository) and fails on a crash, a leak or a time-out.
# Usage: fuzz/run.sh BUILD_DIR SECONDS TARGET...
# Inputs that fail are kept in BUILD_DIR/fuzz-findings/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 seconds=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for target in "$@"; do
  corpus="$work/$target"
  findings="$build/fuzz-findings/$target"
  mkdir -p "$findings"
  cp -r "fuzz/corpus/$target" "$corpus"
  echo "fuzz: $target for ${seconds}s"
  # An input over 1 s counts as a hang; libFuzzer's leak check needs LeakSanitizer on.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/fuzz/$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -detect_leaks=1 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$work/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$work/$target.log" >&2
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^Done ' "$work/$target.log" | sed "s/^/fuzz: $target: /" || true
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $build/fuzz-findings/)" >&2
  exit 1
fi
echo "fuzz: every target ran ${seconds}s without a finding"

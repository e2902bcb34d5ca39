#!/usr/bin/env bash
# `make run` and `make demo`: the built program against the bundled demo service, or against
# VLM_API_BASE when that is set. Without a display it runs headless and prints its address.
#
#   scripts/run.sh [build folder] [program arguments...]
set -euo pipefail
Build=${1:-build}
shift || true
Args=("$@")

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  Args+=(--headless)
  echo "run: no display here, so the program runs headless: open the address below in a browser on this machine (Ctrl+C ends it)"
fi

if [ -n "${VLM_API_BASE:-}" ]; then
  exec "$Build/velmora" "${Args[@]}"
fi

# The demo service plays the public service on a free port of 127.0.0.1 and stops when the
# program ends. Its output (the sign-in codes it "e-mails") stays on the terminal.
exec 3< <(exec "$Build/velmora-demo-service" --port 0)
Service=$!
trap 'kill $Service 2>/dev/null || true' EXIT INT TERM
read -r Base <&3 || { echo "run: the demo service did not start" >&2; exit 1; }
cat <&3 &
echo "run: demo service at $Base (process $Service; kill it to try the offline mode)"
VLM_API_BASE="$Base" "$Build/velmora" "${Args[@]}"

#!/usr/bin/env bash
# Throughput of GET /api/session beside GET /api/health on the same headless velmora.
#
#   bench/session_bench.sh [path/to/velmora]        (default: build/velmora)
#
# The program runs from a temporary application folder whose database holds the rows of
# bench/session_rows.sql (120 saved jobs and 100 offline notes, the most the session
# lists), written with sqlite3 as another program would. Every request carries
# "Connection: close", as the engine serves one request per connection. Rounds are
# interleaved (the order of the two paths alternates), and the script prints requests per
# second and the ratio session/health, round by round and as a mean.
#
# VLM_BENCH_ROUNDS (3), VLM_BENCH_SECONDS (5) and VLM_BENCH_CONNECTIONS (32) change the shape.
set -euo pipefail

Velmora=$(realpath "${1:-build/velmora}")
Rounds=${VLM_BENCH_ROUNDS:-3}
Seconds=${VLM_BENCH_SECONDS:-5}
Connections=${VLM_BENCH_CONNECTIONS:-32}
Threads=$(( $(nproc) < Connections ? $(nproc) : Connections ))

for Tool in wrk sqlite3 curl; do
  command -v "$Tool" >/dev/null || { echo "session_bench: $Tool is missing" >&2; exit 1; }
done
[ -x "$Velmora" ] || { echo "session_bench: no program at $Velmora" >&2; exit 1; }

Work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-session-bench-XXXXXX")
VelmoraPid=""
Cleanup() {
  if [ -n "$VelmoraPid" ]; then kill "$VelmoraPid" 2>/dev/null || true; wait "$VelmoraPid" 2>/dev/null || true; fi
  rm -rf "$Work"
}
trap Cleanup EXIT

mkdir -p "$Work/app"
cp "$Velmora" "$Work/app/velmora"

# The engine, headless; its port comes from the banner. It creates the tables on start.
"$Work/app/velmora" --headless > "$Work/velmora.out" 2> "$Work/velmora.err" &
VelmoraPid=$!
for _ in $(seq 100); do grep -q 'listening at' "$Work/velmora.out" 2>/dev/null && break; sleep 0.1; done
Port=$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$Work/velmora.out")
[ -n "$Port" ] || { echo "session_bench: velmora printed no banner" >&2; cat "$Work/velmora.err" >&2; exit 1; }

sqlite3 -cmd '.timeout 5000' "$Work/app/data/velmora.sqlite3" < "$(dirname "$0")/session_rows.sql"

Session=$(curl -sf -H 'Connection: close' "http://127.0.0.1:$Port/api/session")
Jobs=$(grep -o '"slug":' <<<"$Session" | wc -l)
Notes=$(grep -o '"created_at":' <<<"$Session" | wc -l)
[ "$Jobs" = 120 ] && [ "$Notes" = 100 ] ||
  { echo "session_bench: the session lists $Jobs jobs and $Notes notes, not 120 and 100" >&2; exit 1; }
echo "session answer: ${#Session} characters, 120 saved jobs, 100 offline notes"

# Runs wrk once, appends "requests-per-second errors" to the results file of that path and
# prints the round's figure.
Measure() {  # name path
  local Out Rps Errors
  Out=$(wrk -t "$Threads" -c "$Connections" -d "${Seconds}s" -H 'Connection: close' "http://127.0.0.1:$Port$2")
  Rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$Out")
  Errors=$(awk '/Socket errors:/ {gsub(/[a-z ,:]+/, " "); s = 0; for (i = 1; i <= NF; i++) s += $i; print s}
                /Non-2xx/ {print $NF}' <<<"$Out" | awk '{s += $1} END {print s + 0}')
  echo "$Rps $Errors" >> "$Work/$1.results"
  printf '  %-8s %10.0f req/s  errors %s\n' "$1" "$Rps" "$Errors"
}

for Round in $(seq "$Rounds"); do
  echo "round $Round of $Rounds (${Seconds} s each)"
  if [ $((Round % 2)) = 1 ]; then Order="session health"; else Order="health session"; fi
  for Name in $Order; do
    Measure "$Name" "/api/$Name"
  done
  paste "$Work/session.results" "$Work/health.results" | tail -n 1 |
    awk '{printf "  ratio session/health %.2fx\n", $1 / $3}'
done

Mean() { awk '{s += $1; e += $2} END {printf "%.0f %d", s / NR, e}' "$Work/$1.results"; }
read -r S SErrors <<<"$(Mean session)"
read -r H HErrors <<<"$(Mean health)"
echo
echo "summary: mean of $Rounds rounds, ${Seconds} s each, $Connections connections ($Threads wrk threads), Connection: close"
awk -v s="$S" -v h="$H" 'BEGIN {printf "  session %7.0f req/s   health %7.0f req/s   ratio session/health %.2fx\n", s, h, s / h}'
[ "$SErrors$HErrors" = 00 ] || echo "  errors: session $SErrors, health $HErrors"

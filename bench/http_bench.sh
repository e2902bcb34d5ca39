#!/usr/bin/env bash
# Throughput and latency of the engine's HTTP server beside nginx, in one run.
#
#   bench/http_bench.sh [path/to/velmora]        (default: build/velmora)
#
# A headless velmora runs from a temporary application folder whose ui/app-icon.png is a
# 200 KB file and whose library holds 120 saved jobs and 100 notes; nginx serves the same
# health body and the same file on another loopback port with the same listen queue (the
# system's longest) and, as the engine, TCP_DEFER_ACCEPT ("deferred"). Every request
# carries "Connection: close", as the engine serves one request per connection. Rounds are
# interleaved (the order of the two servers alternates).
# Then come a burst of 1000 simultaneous connections against each server, the engine's
# thread count 10 s after it, start-up time (exec to banner) and idle memory; last, unless
# VLM_BENCH_WINDOW=0 or Xvfb is missing, bench/window_bench.sh. The script ends with one
# table of every figure beside its goal.
#
# VLM_BENCH_ROUNDS (3), VLM_BENCH_SECONDS (5) and VLM_BENCH_CONNECTIONS (32) change the shape.
set -euo pipefail

Velmora=$(realpath "${1:-build/velmora}")
Tools=$(dirname "$Velmora")/bench
Here=$(cd "$(dirname "$0")" && pwd)
Backlog=$(cat /proc/sys/net/core/somaxconn)
Rounds=${VLM_BENCH_ROUNDS:-3}
Seconds=${VLM_BENCH_SECONDS:-5}
Connections=${VLM_BENCH_CONNECTIONS:-32}
Threads=$(( $(nproc) < Connections ? $(nproc) : Connections ))

for Tool in wrk nginx; do
  command -v "$Tool" >/dev/null || [ -x "/usr/sbin/$Tool" ] || { echo "http_bench: $Tool is missing" >&2; exit 1; }
done
Nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$Velmora" ] || { echo "http_bench: no program at $Velmora" >&2; exit 1; }
for Tool in burst_bench startup_bench peer_owner_bench library_bench; do
  [ -x "$Tools/$Tool" ] || { echo "http_bench: $Tools/$Tool is missing (build the bench targets)" >&2; exit 1; }
done

Work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench-XXXXXX")
VelmoraPid=""
Cleanup() {
  if [ -n "$VelmoraPid" ]; then kill "$VelmoraPid" 2>/dev/null || true; wait "$VelmoraPid" 2>/dev/null || true; fi
  if [ -s "$Work/nginx.pid" ]; then kill "$(cat "$Work/nginx.pid")" 2>/dev/null || true; fi
  for _ in $(seq 50); do [ -e "$Work/nginx.pid" ] || break; sleep 0.1; done
  rm -rf "$Work"
}
trap Cleanup EXIT

mkdir -p "$Work/app/ui" "$Work/nginx"
cp "$Velmora" "$Work/app/velmora"
head -c 204800 /dev/urandom > "$Work/app/ui/app-icon.png"
Health='{"ok":true,"app":"Velmora","version":"1.0.0"}'

# The engine, headless; its port comes from the banner.
"$Work/app/velmora" --headless > "$Work/velmora.out" 2> "$Work/velmora.err" &
VelmoraPid=$!
for _ in $(seq 100); do grep -q 'listening at' "$Work/velmora.out" 2>/dev/null && break; sleep 0.1; done
VelmoraPort=$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$Work/velmora.out")
[ -n "$VelmoraPort" ] || { echo "http_bench: velmora printed no banner" >&2; cat "$Work/velmora.err" >&2; exit 1; }
IdleThreads=$(awk '/^Threads:/ {print $2}' "/proc/$VelmoraPid/status")
sleep 1
IdleRssKb=$(awk '/^VmRSS:/ {print $2}' "/proc/$VelmoraPid/status")
# The library a user with a full history has: 120 saved jobs and 100 notes.
for I in $(seq 120); do
  curl -sf -o /dev/null -H 'Connection: close' -H 'Content-Type: application/json' \
    --data "{\"slug\":\"job-$I\",\"title\":\"Senior \\\"role\\\" $I in Zürich\",\"employer_name\":\"Employer $I\",\"country\":\"CH\",\"city\":\"Zürich\",\"salary\":\"100k\",\"sponsorship_badge\":\"Visa\",\"apply_url\":\"https://example.org/jobs/$I\"}" \
    "http://127.0.0.1:$VelmoraPort/api/saved-jobs/toggle"
done
for I in $(seq 100); do
  curl -sf -o /dev/null -H 'Connection: close' -H 'Content-Type: application/json' \
    --data "{\"title\":\"Note $I\",\"body\":\"Called the recruiter;\\nfollow up on the \\\"offer\\\" next week.\"}" \
    "http://127.0.0.1:$VelmoraPort/api/offline-notes"
done
SessionBytes=$(curl -sf -H 'Connection: close' "http://127.0.0.1:$VelmoraPort/api/session" | wc -c)

# nginx on the first free loopback port from 28080, as the current user, everything in $Work.
NginxPort=28080
while (exec 3<>"/dev/tcp/127.0.0.1/$NginxPort") 2>/dev/null; do NginxPort=$((NginxPort + 1)); done
cat > "$Work/nginx.conf" <<EOF
user $(id -un);
worker_processes auto;
pid $Work/nginx.pid;
error_log $Work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $Work/nginx/body;
  proxy_temp_path $Work/nginx/proxy;
  fastcgi_temp_path $Work/nginx/fastcgi;
  uwsgi_temp_path $Work/nginx/uwsgi;
  scgi_temp_path $Work/nginx/scgi;
  server {
    listen 127.0.0.1:$NginxPort backlog=$Backlog deferred;
    location = /api/health {
      default_type "application/json; charset=utf-8";
      add_header Cache-Control no-cache;
      return 200 '$Health';
    }
    location = /app-icon.png {
      root $Work/app/ui;
      types { }
      default_type image/png;
      add_header Cache-Control no-cache;
    }
  }
}
EOF
"$Nginx" -p "$Work/nginx" -c "$Work/nginx.conf" -e "$Work/nginx/error.log"
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$NginxPort") 2>/dev/null && break; sleep 0.1; done

Check() {  # server port: both answers must be right before anything is measured
  local Body
  Body=$(curl -sf -H 'Connection: close' "http://127.0.0.1:$1/api/health")
  [ "$Body" = "$Health" ] || { echo "http_bench: wrong health answer on port $1: $Body" >&2; exit 1; }
  curl -sf -H 'Connection: close' "http://127.0.0.1:$1/app-icon.png" | cmp -s - "$Work/app/ui/app-icon.png" ||
    { echo "http_bench: wrong file on port $1" >&2; exit 1; }
}
Check "$VelmoraPort"
Check "$NginxPort"

# Runs wrk once and appends "requests-per-second errors" to the results file of its kind.
Measure() {  # name port path connections
  local Out Rps Errors
  Out=$(wrk -t "$([ "$4" = 1 ] && echo 1 || echo "$Threads")" -c "$4" -d "${Seconds}s" \
          -H 'Connection: close' "http://127.0.0.1:$2$3")
  Rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$Out")
  Errors=$(awk '/Socket errors:/ {gsub(/[a-z ,:]+/, " "); s = 0; for (i = 1; i <= NF; i++) s += $i; print s}
                /Non-2xx/ {print $NF}' <<<"$Out" | awk '{s += $1} END {print s + 0}')
  echo "$Rps $Errors" >> "$Work/$1.results"
  printf '  %-20s %10.0f req/s  errors %s\n' "$1" "$Rps" "$Errors"
}

for Round in $(seq "$Rounds"); do
  echo "round $Round of $Rounds (${Seconds} s each)"
  if [ $((Round % 2)) = 1 ]; then Order="velmora nginx"; else Order="nginx velmora"; fi
  for Kind in health file one session; do
    case $Kind in
      health)  Path=/api/health;   Conns=$Connections ;;
      file)    Path=/app-icon.png; Conns=$Connections ;;
      one)     Path=/api/health;   Conns=1 ;;
      session) Path=/api/session;  Conns=$Connections ;;
    esac
    for Server in $Order; do
      [ "$Kind$Server" = sessionnginx ] && continue  # nginx has no session: its reference is velmora's health
      if [ "$Server" = velmora ]; then Port=$VelmoraPort; else Port=$NginxPort; fi
      Measure "$Server-$Kind" "$Port" "$Path" "$Conns"
    done
  done
done

Mean() { awk '{s += $1; e += $2} END {printf "%.0f %d", s / NR, e}' "$Work/$1.results"; }
echo
echo "summary: mean of $Rounds rounds, ${Seconds} s each, $Connections connections ($Threads wrk threads), Connection: close"
for Kind in health file one; do
  read -r V VErrors <<<"$(Mean "velmora-$Kind")"
  read -r N NErrors <<<"$(Mean "nginx-$Kind")"
  eval "V_$Kind=$V N_$Kind=$N"
  if [ "$Kind" = one ]; then
    awk -v v="$V" -v n="$N" 'BEGIN {printf "  %-8s velmora %7.1f us   nginx %7.1f us   velmora/nginx time %.2fx\n",
                                     "1 client", 1e6 / v, 1e6 / n, n / v}'
  else
    awk -v k="$Kind" -v v="$V" -v n="$N" 'BEGIN {printf "  %-8s velmora %7.0f req/s   nginx %7.0f req/s   ratio %.2fx\n", k, v, n, v / n}'
  fi
  [ "$VErrors$NErrors" = 00 ] || echo "           errors: velmora $VErrors, nginx $NErrors"
done
read -r V_session SErrors <<<"$(Mean "velmora-session")"
awk -v s="$V_session" -v h="$V_health" -v b="$SessionBytes" \
  'BEGIN {printf "  session  velmora %7.0f req/s (%d bytes)   health %7.0f req/s   ratio %.2fx\n", s, b, h, s / h}'
[ "$SErrors" = 0 ] || echo "           errors: session $SErrors"

echo
echo "burst: 1000 connections opened at once, then one health request each"
BurstV=$("$Tools/burst_bench" "$VelmoraPort" 1000 /api/health)
echo "  velmora  $BurstV"
BurstN=$("$Tools/burst_bench" "$NginxPort" 1000 /api/health)
echo "  nginx    $BurstN"
sleep 10
AfterThreads=$(awk '/^Threads:/ {print $2}' "/proc/$VelmoraPid/status")
echo "  velmora threads: $IdleThreads at start, $AfterThreads 10 s after the burst"
AfterRssKb=$(awk '/^VmRSS:/ {print $2}' "/proc/$VelmoraPid/status")

kill "$VelmoraPid" 2>/dev/null || true
wait "$VelmoraPid" 2>/dev/null || true
VelmoraPid=""
echo
# Starts see a full library, which the program checks before it serves: the saved jobs' kept
# copies and the six pages join the jobs and notes added above.
sqlite3 "$Work/app/data/velmora.sqlite3" "BEGIN;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
  INSERT OR REPLACE INTO kv_store(k, v) SELECT 'cache_job:job-' || i, printf('%.*c', 6144, 'j') FROM n;
  INSERT OR REPLACE INTO kv_store(k, v) SELECT 'cache_' || p, printf('%.*c', 49152, 'p')
    FROM (SELECT 'home' AS p UNION SELECT 'jobs' UNION SELECT 'blog' UNION SELECT 'community' UNION SELECT 'scams'
          UNION SELECT 'courses');
  COMMIT;"
Startup=$("$Tools/startup_bench" "$Work/app/velmora" 20)
echo "$Startup"
StartupMs=$(sed -n 's/.*median \([0-9.]*\) ms.*/\1/p' <<<"$Startup")
PeerCheck=$("$Tools/peer_owner_bench" 100000)
echo "$PeerCheck"
# On the disk the program's data lives on, beside the program.
Library=$("$Tools/library_bench" "$Work/library-bench" 200)
echo "$Library"

Window="not run"
if [ "${VLM_BENCH_WINDOW:-1}" != 0 ] && command -v Xvfb >/dev/null; then
  echo
  WindowOut=$("$Here/window_bench.sh" "$Velmora" | tee -a /dev/stderr)
  Window=$(sed -n 's/.*floor: window \([-0-9.]*\) ms, page \([-0-9.]*\) ms.*/page +\2 ms (window +\1 ms)/p' <<<"$WindowOut")
  Window=${Window//+-/-}
fi

Field() { sed -n "s/.*$2 \([0-9.]*\).*/\1/p" <<<"$1"; }
echo
echo "| figure | goal | measured |"
echo "|---|---|---|"
awk -v v="$V_health" -v n="$N_health" 'BEGIN {printf "| GET /api/health, 32 connections, vs nginx (both backlog '"$Backlog"', deferred) | at least 1.0x | %.2fx (%.0f vs %.0f req/s) |\n", v / n, v, n}'
awk -v v="$V_file" -v n="$N_file" 'BEGIN {printf "| 200 KB static file, same | at least 0.95x | %.2fx (%.0f vs %.0f req/s) |\n", v / n, v, n}'
echo "| burst of 1000 simultaneous connections | all answered, p99 under 1 s | $(Field "$BurstV" answered) of 1000, p99 $(Field "$BurstV" p99) ms (nginx: $(Field "$BurstN" answered), p99 $(Field "$BurstN" p99) ms) |"
awk -v v="$V_one" -v n="$N_one" 'BEGIN {printf "| one client, mean time vs nginx | at most 1.05x | %.2fx (%.1f vs %.1f us) |\n", n / v, 1e6 / v, 1e6 / n}'
awk -v s="$V_session" -v h="$V_health" 'BEGIN {printf "| GET /api/session (120 jobs, 100 notes) vs health | at least 0.5x | %.2fx (%.0f vs %.0f req/s) |\n", s / h, s, h}'
echo "| exec to banner, headless, full library checked first, median of 20 | at most 15 ms | $StartupMs ms |"
sed -n 's/.*EXTRA median \([0-9]*\) us p99 \([0-9]*\) us; FULL median \([0-9]*\) us p99 \([0-9]*\) us; EXTRA\/FULL median \([0-9.]*\)x.*/| note add, EXTRA vs FULL (before), same run | (cost of the folder sync) | median \1 vs \3 us (\5x), p99 \2 vs \4 us |/p' <<<"$Library"
sed -n 's/.*library check at start, full library of \([0-9]*\) kB: median \([0-9]*\) us p99 \([0-9]*\) us.*/| library check at start (open and quick check), \1 kB library | within the 15 ms start | median \2 us, p99 \3 us |/p' <<<"$Library"
echo "| window: exec to the page's first request vs a bare WebKit window | at most +30 ms | $Window |"
echo "| threads 10 s after the burst | back to the idle bound ($IdleThreads) | $AfterThreads |"
echo "| peer-user check, one kernel lookup per connection | (cost) | ${PeerCheck#peer check: } |"
echo "| idle RSS headless, empty library | at most 5 MB | $IdleRssKb kB (10 s after the burst, full library: $AfterRssKb kB) |"

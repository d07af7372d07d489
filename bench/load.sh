#!/usr/bin/env bash
# Load run of the service (not a test): starts the service binary with metrics off, posts a logs
# batch to POST /logs with wrk, for each body size over 1 connection and over 32, and prints
# requests/s and the 99th-percentile latency of each. CHAIN is the request's processor chain as
# JSON (default: none); the batch is the same whatever the chain, sized so that the body with an
# empty chain has the size asked for. CONNS lists the connection counts. With IDLE=N, N kept-alive
# connections that sent one request wait idle during the runs. Each run also prints the service's
# CPU time per request (user + system, from /proc) and the cores it kept busy on average; the end
# prints, for each body size, the throughput of each connection count against that of the first
# (32 against 1 by default) and the same per busy core, which a machine whose other work takes the
# cores cannot raise by itself. SERVER_CPUS and WRK_CPUS pin the service and wrk to the given cores
# (taskset lists, e.g. SERVER_CPUS=2 WRK_CPUS=4-5) to cut noise.
#
#   bench/load.sh [path/to/kvj]        (default: build/kvj)
#   DURATION=20s PORT=45700 SIZES="1024 65536 2097152" IDLE=1000 bench/load.sh build-svc/kvj
#   CHAIN='[{"type":"mask","params":{"rules":{"user":"user=[a-z]+"}}}]' CONNS=1 SIZES=1024 bench/load.sh
set -euo pipefail

bin=${1:-build/kvj}
port=${PORT:-45680}
duration=${DURATION:-10s}
threads32=${THREADS:-8}
sizes=${SIZES:-1024 65536 2097152}
idle=${IDLE:-0}
chain=${CHAIN:-[]}
conns_list=${CONNS:-1 32}
server_pin=()
wrk_pin=()
if [ -n "${SERVER_CPUS:-}" ]; then server_pin=(taskset -c "$SERVER_CPUS"); fi
if [ -n "${WRK_CPUS:-}" ]; then wrk_pin=(taskset -c "$WRK_CPUS"); fi

source "$(dirname "$0")/service.sh"
require_tools load.sh

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "${idler:-}" ]; then kill "$idler" 2>/dev/null || true; fi
  stop_service
  rm -rf "$work"
}
trap cleanup EXIT

start_service "${server_pin[@]}"

idler=""
if [ "$idle" -gt 0 ]; then
  python3 - "$port" "$idle" "$work/idle.ready" <<'PY' &
import socket, sys, time
port, n, ready = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
held = []
for _ in range(n):
    s = socket.create_connection(("127.0.0.1", port))
    # One request each, then the connection waits kept alive.
    s.sendall(b"GET /collector-version HTTP/1.1\r\nHost: x\r\n\r\n")
    got = b""
    while b"\n}" not in got and b"}\n" not in got:
        chunk = s.recv(4096)
        if not chunk:
            break
        got += chunk
    held.append(s)
open(ready, "w").close()
time.sleep(3600)
PY
  idler=$!
  for _ in $(seq 1 200); do [ -f "$work/idle.ready" ] && break; sleep 0.05; done
  echo "idle connections held: $idle (service threads: $(ls /proc/$pid/task | wc -l))"
fi

echo "cores: $(nproc); duration per run: $duration; chain: $chain"
summary=()
ratios=()
for size in $sizes; do
  first_rps=""
  first_per_core=""
  post_logs_body "$size" "$chain" load.sh
  for conns in $conns_list; do
    t=$(( conns < threads32 ? conns : threads32 ))
    before=$(cpu_ticks)
    out=$("${wrk_pin[@]}" wrk -t "$t" -c "$conns" -d "$duration" --timeout 10s --latency -s "$work/post.lua" "http://127.0.0.1:$port/logs")
    after=$(cpu_ticks)
    echo "== body $bytes bytes, $conns connection(s)"
    echo "$out"
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    requests=$(awk '/ requests in / {print $1}' <<<"$out")
    cpu=$(awk -v t=$((after - before)) -v n="$requests" -v hz="$(getconf CLK_TCK)" \
      'BEGIN { printf "%.1f", (n > 0 ? t / hz / n * 1e6 : 0) }')
    # Busy cores: CPU seconds per second of load; requests per busy core, from the CPU per request.
    cores=$(awk -v c="$cpu" -v r="$rps" 'BEGIN { printf "%.2f", c * r / 1e6 }')
    per_core=$(awk -v c="$cpu" 'BEGIN { printf "%.0f", (c > 0 ? 1e6 / c : 0) }')
    summary+=("body $bytes bytes, $conns connection(s): $rps requests/s, p99 $p99, CPU $cpu us/request, $cores cores busy")
    if [ -z "$first_rps" ]; then
      first_rps=$rps first_per_core=$per_core first_conns=$conns
    else
      ratios+=("$(awk -v b="$bytes" -v n="$conns" -v f="$first_conns" -v r="$rps" -v r0="$first_rps" \
        -v p="$per_core" -v p0="$first_per_core" 'BEGIN {
          printf "body %s bytes: %s against %s connection(s): %.2fx the requests/s, %.2fx per busy core",
            b, n, f, (r0 > 0 ? r / r0 : 0), (p0 > 0 ? p / p0 : 0) }')")
    fi
  done
done
if [ -n "$idler" ]; then
  echo "service threads at the end: $(ls /proc/$pid/task | wc -l)"
  kill "$idler" 2>/dev/null || true
fi
echo "== summary"
printf '%s\n' "${summary[@]}"
if [ ${#ratios[@]} -gt 0 ]; then printf '%s\n' "${ratios[@]}"; fi

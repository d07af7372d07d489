#!/usr/bin/env bash
# Load run of the service (not a test): starts the service binary with metrics off, posts a logs
# batch to POST /logs with wrk, for each body size over 1 connection and over 32, and prints
# requests/s and the 99th-percentile latency of each. CHAIN is the request's processor chain as
# JSON (default: none); the batch is the same whatever the chain, sized so that the body with an
# empty chain has the size asked for. CONNS lists the connection counts. With IDLE=N, N kept-alive
# connections that sent one request wait idle during the runs. Each run also prints the service's
# CPU time per request (user + system, from /proc). SERVER_CPUS and WRK_CPUS pin the service and
# wrk to the given cores (taskset lists, e.g. SERVER_CPUS=2 WRK_CPUS=4-5) to cut noise.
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

# The service's CPU time so far, in clock ticks (user + system).
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"
}

for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "load.sh: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "load.sh: no service binary at $bin" >&2; exit 1; }

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "${idler:-}" ]; then kill "$idler" 2>/dev/null || true; fi
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A request body: an OTLP/JSON logs batch carried as a JSON string with the chain $3, about $1 bytes
# in all with an empty chain.
make_body() {
python3 - "$1" "$2" "$3" <<'PY'
import json, sys
size = int(sys.argv[1])
chain = json.loads(sys.argv[3])
records = []
i = 0
def batch():
    return {"resourceLogs": [{
        "resource": {"attributes": [
            {"key": "service.name", "value": {"stringValue": "load"}},
            {"key": "host.name", "value": {"stringValue": "load-host-01"}}]},
        "scopeLogs": [{"scope": {"name": "load"}, "logRecords": records}]}]}
def body(processors=[]):
    return json.dumps({"otlp_json_payload": json.dumps(batch(), separators=(",", ":")), "processors": processors},
                      separators=(",", ":"))
step = 1
while len(body()) < size:
    for _ in range(step):
        records.append({
            "timeUnixNano": str(1700000000000000000 + i),
            "severityNumber": 9, "severityText": "INFO",
            "body": {"stringValue": "user=alice action=login result=success src=10.0.%d.%d msg=<ok> & done" % (i // 256 % 256, i % 256)},
            "attributes": [
                {"key": "request.id", "value": {"stringValue": "req-%08d" % i}},
                {"key": "bytes", "value": {"intValue": str(1000 + i)}}]})
        i += 1
    step = max(1, (size - len(body())) // 600)
with open(sys.argv[2], "w") as f:
    f.write(body(chain))
PY
}

"${server_pin[@]}" "$bin" --port "$port" --metrics-enabled=false >"$work/kvj.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/collector-version" && break
  sleep 0.05
done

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
for size in $sizes; do
  make_body "$size" "$work/body.json" "$chain"
  cat > "$work/post.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local f = io.open("$work/body.json", "rb")
wrk.body = f:read("*a")
f:close()
LUA
  status=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
    --data-binary @"$work/body.json" "http://127.0.0.1:$port/logs")
  [ "$status" = 200 ] || { echo "load.sh: POST /logs answered $status" >&2; exit 1; }
  bytes=$(wc -c <"$work/body.json")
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
    summary+=("body $bytes bytes, $conns connection(s): $rps requests/s, p99 $p99, CPU $cpu us/request")
  done
done
if [ -n "$idler" ]; then
  echo "service threads at the end: $(ls /proc/$pid/task | wc -l)"
  kill "$idler" 2>/dev/null || true
fi
echo "== summary"
printf '%s\n' "${summary[@]}"

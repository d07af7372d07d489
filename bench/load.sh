#!/usr/bin/env bash
# Load run of the service (not a test): starts the service binary with metrics off, posts one fixed
# logs batch of about 64 KB with no processors to POST /logs with wrk, once over 1 connection and
# once over 32, and prints requests/s and the 99th-percentile latency of each.
#
#   bench/load.sh [path/to/kvj]        (default: build/kvj)
#   DURATION=20s PORT=45700 bench/load.sh build-svc/kvj
set -euo pipefail

bin=${1:-build/kvj}
port=${PORT:-45680}
duration=${DURATION:-10s}
threads32=${THREADS:-8}

for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "load.sh: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "load.sh: no service binary at $bin" >&2; exit 1; }

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The request body: an OTLP/JSON logs batch of about 64 KB carried as a JSON string.
python3 - "$work/body.json" <<'PY'
import json, sys
records = []
i = 0
def batch():
    return {"resourceLogs": [{
        "resource": {"attributes": [
            {"key": "service.name", "value": {"stringValue": "load"}},
            {"key": "host.name", "value": {"stringValue": "load-host-01"}}]},
        "scopeLogs": [{"scope": {"name": "load"}, "logRecords": records}]}]}
while len(json.dumps(batch())) < 64 * 1024:
    records.append({
        "timeUnixNano": str(1700000000000000000 + i),
        "severityNumber": 9, "severityText": "INFO",
        "body": {"stringValue": "user=alice action=login result=success src=10.0.%d.%d msg=<ok> & done" % (i // 256, i % 256)},
        "attributes": [
            {"key": "request.id", "value": {"stringValue": "req-%08d" % i}},
            {"key": "bytes", "value": {"intValue": str(1000 + i)}}]})
    i += 1
body = {"otlp_json_payload": json.dumps(batch(), separators=(",", ":")), "processors": []}
with open(sys.argv[1], "w") as f:
    json.dump(body, f, separators=(",", ":"))
PY

cat > "$work/post.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local f = io.open("$work/body.json", "rb")
wrk.body = f:read("*a")
f:close()
LUA

"$bin" --port "$port" --metrics-enabled=false >"$work/kvj.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/collector-version" && break
  sleep 0.05
done
status=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
  --data-binary @"$work/body.json" "http://127.0.0.1:$port/logs")
[ "$status" = 200 ] || { echo "load.sh: POST /logs answered $status" >&2; exit 1; }
echo "body: $(wc -c <"$work/body.json") bytes; cores: $(nproc); duration per run: $duration"

summary=()
for conns in 1 32; do
  t=$(( conns < threads32 ? conns : threads32 ))
  out=$(wrk -t "$t" -c "$conns" -d "$duration" --latency -s "$work/post.lua" "http://127.0.0.1:$port/logs")
  echo "== $conns connection(s)"
  echo "$out"
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  summary+=("$conns connection(s): $rps requests/s, p99 $p99")
  if [ "$conns" = 1 ]; then rps1=$rps; else rps32=$rps; fi
done
echo "== summary"
printf '%s\n' "${summary[@]}"
awk -v a="$rps1" -v b="$rps32" 'BEGIN { printf "32 connections / 1 connection: %.1fx\n", b / a }'

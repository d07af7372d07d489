#!/usr/bin/env bash
# Peak memory per concurrent request (not a test). For each signal (logs, metrics, traces), each
# chain (none, and a typical transform chain) and each connection count, starts a fresh service
# with metrics off, reads its idle resident memory (VmRSS), posts a batch of about SIZE bytes over
# that many connections with wrk for DURATION, then reads the peak resident memory of the process
# (VmHWM) and prints the peak above idle divided by (connections x body size): the memory one
# in-flight request holds at its peak, in bodies. The figure counts the program's code paged in by
# the requests (file-backed, shared, read at the end from RssFile); the second figure leaves it out.
#
#   bench/memory.sh [path/to/kvj]        (default: build/kvj)
#   SIGNALS="logs traces" CONNS="1 32" SIZE=2097152 DURATION=5s PORT=45710 bench/memory.sh
set -euo pipefail

bin=${1:-build/kvj}
port=${PORT:-45710}
duration=${DURATION:-5s}
size=${SIZE:-2097152}
signals=${SIGNALS:-logs metrics traces}
conns_list=${CONNS:-1 8 32}
chains=${CHAINS:-empty transform}

for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "memory.sh: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "memory.sh: no service binary at $bin" >&2; exit 1; }

work=$(mktemp -d)
pid=""
stop_service() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=""
}
trap 'stop_service; rm -rf "$work"' EXIT

# The chain of each signal's typical case: a few transform statements on every record, point or
# span.
chain_of() {
  case "$1/$2" in
    */empty) echo '[]' ;;
    logs/transform)
      echo '[{"type":"transform","params":{"log_statements":["set(log.attributes[\"env\"], \"prod\")","replace_pattern(log.attributes[\"request.id\"], \"req-0+\", \"req-\")","delete_key(log.attributes, \"bytes\")"]}}]' ;;
    metrics/transform)
      echo '[{"type":"transform","params":{"metric_statements":["set(datapoint.attributes[\"env\"], \"prod\")","replace_pattern(datapoint.attributes[\"http.route\"], \"/route/[0-9]+\", \"/route/{n}\")","delete_key(datapoint.attributes, \"http.method\")"]}}]' ;;
    traces/transform)
      echo '[{"type":"transform","params":{"trace_statements":["set(span.attributes[\"env\"], \"prod\")","replace_pattern(span.attributes[\"http.route\"], \"/user/[0-9]+\", \"/user/{id}\")","delete_key(span.attributes, \"http.method\")"]}}]' ;;
  esac
}

# A request body: an OTLP/JSON batch of signal $1 carried as a JSON string with the chain $3, about
# $2 bytes in all with an empty chain; written to $4.
make_body() {
python3 - "$1" "$2" "$3" "$4" <<'PY'
import json, sys
signal, size, chain, path = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3]), sys.argv[4]
items = []
def attr(k, v):
    if isinstance(v, int):
        return {"key": k, "value": {"intValue": str(v)}}
    return {"key": k, "value": {"stringValue": v}}
res = {"attributes": [attr("service.name", "load"), attr("host.name", "load-host-01")]}
def batch():
    if signal == "logs":
        return {"resourceLogs": [{"resource": res, "scopeLogs": [{"scope": {"name": "load"}, "logRecords": items}]}]}
    if signal == "metrics":
        return {"resourceMetrics": [{"resource": res, "scopeMetrics": [{"scope": {"name": "load"}, "metrics": items}]}]}
    return {"resourceSpans": [{"resource": res, "scopeSpans": [{"scope": {"name": "load"}, "spans": items}]}]}
def item(i):
    if signal == "logs":
        return {"timeUnixNano": str(1700000000000000000 + i), "severityNumber": 9, "severityText": "INFO",
                "body": {"stringValue": "user=alice action=login result=success src=10.0.%d.%d msg=<ok> & done" % (i // 256 % 256, i % 256)},
                "attributes": [attr("request.id", "req-%08d" % i), attr("bytes", 1000 + i)]}
    if signal == "metrics":
        points = [{"attributes": [attr("http.route", "/api/v1/route/%d" % (p % 10)), attr("http.status_code", 200 + p % 3 * 100),
                                  attr("http.method", "GET" if p % 2 == 0 else "POST")],
                   "startTimeUnixNano": "1700000000000000000", "timeUnixNano": str(1700000060000000000 + p),
                   **({"asDouble": (i * 31 + p) / 8.0} if i % 2 == 0 else {"asInt": str(i * 1000 + p)})} for p in range(20)]
        name = "http.server.metric.%d" % i
        if i % 2 == 0:
            return {"name": name, "unit": "ms", "gauge": {"dataPoints": points}}
        return {"name": name, "unit": "1", "sum": {"aggregationTemporality": 2, "isMonotonic": True, "dataPoints": points}}
    return {"traceId": "%032x" % (0x5b8efff798038103d269b633813fc60c + i // 8), "spanId": "%016x" % (0xeee19b7ec3c1b174 + i),
            "parentSpanId": "%016x" % (0xeee19b7ec3c1b173 + i) if i % 8 else "", "name": "GET /user/%d" % i, "kind": 2,
            "startTimeUnixNano": str(1700000000000000000 + i * 1000), "endTimeUnixNano": str(1700000000000500000 + i * 1000),
            "attributes": [attr("http.route", "/user/%d/list" % i), attr("http.method", "GET"), attr("http.status_code", 200 + i % 5)],
            "status": {"code": 1}}
def body(processors=[]):
    return json.dumps({"otlp_json_payload": json.dumps(batch(), separators=(",", ":")), "processors": processors},
                      separators=(",", ":"))
i = 0
step = 1
while len(body()) < size:
    for _ in range(step):
        items.append(item(i))
        i += 1
    step = max(1, (size - len(body())) // (8 * len(json.dumps(items[-1]))))
with open(path, "w") as f:
    f.write(body(chain))
PY
}

status_kib() {
  awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"
}

echo "cores: $(nproc); duration per run: $duration; body about $size bytes;" \
  "peak above idle / (connections x body)"
summary=()
for signal in $signals; do
  for chain_name in $chains; do
    chain=$(chain_of "$signal" "$chain_name")
    make_body "$signal" "$size" "$chain" "$work/body.json"
    bytes=$(wc -c <"$work/body.json")
    cat > "$work/post.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local f = io.open("$work/body.json", "rb")
wrk.body = f:read("*a")
f:close()
LUA
    for conns in $conns_list; do
      "$bin" --port "$port" --metrics-enabled=false >"$work/kvj.log" 2>&1 &
      pid=$!
      for _ in $(seq 1 100); do
        curl -sf -o /dev/null "http://127.0.0.1:$port/collector-version" && break
        sleep 0.05
      done
      sleep 0.5
      idle=$(status_kib VmRSS)
      idle_file=$(status_kib RssFile)
      t=$(( conns < 8 ? conns : 8 ))
      out=$(wrk -t "$t" -c "$conns" -d "$duration" --timeout 10s -s "$work/post.lua" \
        "http://127.0.0.1:$port/$signal")
      peak=$(status_kib VmHWM)
      file=$(( $(status_kib RssFile) - idle_file ))
      if grep -q "Non-2xx" <<<"$out"; then
        echo "memory.sh: POST /$signal with chain $chain_name answered errors:" >&2
        echo "$out" >&2
        exit 1
      fi
      requests=$(awk '/ requests in / {print $1}' <<<"$out")
      line=$(awk -v s="$signal" -v c="$chain_name" -v n="$conns" -v b="$bytes" -v i="$idle" \
        -v p="$peak" -v f="$file" -v r="$requests" 'BEGIN {
          printf "%-7s %-9s %2d conn: idle %d MiB, peak %d MiB, %5d requests: %.2fx (%.2fx without the %.1f MiB of code paged in)",
            s, c, n, i / 1024, p / 1024, r, (p - i) * 1024 / (n * b), (p - i - f) * 1024 / (n * b), f / 1024 }')
      echo "$line"
      summary+=("$line")
      stop_service
    done
  done
done
echo "== summary"
printf '%s\n' "${summary[@]}"

# What the load scripts share (sourced, not run): the tools they need, the service they start
# and stop, the request bodies they post and wrk's script that posts one.
#
# Callers set bin, port and work (a scratch folder) first; start_service sets pid.

# Exits with the script's name when a tool is missing or there is no service binary at $bin.
require_tools() {
  local tool
  for tool in wrk curl python3; do
    command -v "$tool" >/dev/null || { echo "$1: $tool is missing (scripts/install-deps)" >&2; exit 1; }
  done
  [ -x "$bin" ] || { echo "$1: no service binary at $bin" >&2; exit 1; }
}

# Starts the service with metrics off (the command before $bin, e.g. taskset, in "$@"), its output
# in $work/kvj.log, and waits until it answers.
start_service() {
  "$@" "$bin" --port "$port" --metrics-enabled=false >"$work/kvj.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/collector-version" && break
    sleep 0.05
  done
}

# The service's CPU time so far, in clock ticks (user + system of all its threads).
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"
}

stop_service() {
  if [ -n "${pid:-}" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=""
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

# wrk's script at $1 that posts the body in file $2.
write_post_lua() {
  cat > "$1" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local f = io.open("$2", "rb")
wrk.body = f:read("*a")
f:close()
LUA
}

# Writes a logs body of about $1 bytes with the chain $2 to $work/body.json and wrk's script that
# posts it to $work/post.lua, posts it once (exits with the script's name $3 unless the service
# answers 200) and sets bytes to the body's size.
post_logs_body() {
  make_body logs "$1" "$2" "$work/body.json"
  write_post_lua "$work/post.lua" "$work/body.json"
  local status
  status=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
    --data-binary @"$work/body.json" "http://127.0.0.1:$port/logs")
  [ "$status" = 200 ] || { echo "$3: POST /logs answered $status" >&2; exit 1; }
  bytes=$(wc -c <"$work/body.json")
}

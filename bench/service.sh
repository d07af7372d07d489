# What the load scripts share (sourced, not run): the tools they need, the service they start
# and stop, nginx beside it, the cores they pin to, the request bodies they post, wrk's script that
# posts one and the summary of runs.
#
# Callers set bin, port and work (a scratch folder) first; start_service sets pid (service_flags, when
# set, are further flags of the service).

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
  # shellcheck disable=SC2086
  "$@" "$bin" --port "$port" --metrics-enabled=false ${service_flags:-} >"$work/kvj.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/collector-version" && break
    sleep 0.05
  done
}

# The server's processes: $pid and its children (nginx's workers).
server_pids() {
  echo "$pid" $(pgrep -P "$pid")
}

# The server's CPU time so far, in clock ticks (user + system of all its threads and processes).
cpu_ticks() {
  local p
  for p in $(server_pids); do cat "/proc/$p/stat"; done | awk '{ sub(/^.*\) /, ""); t += $12 + $13 } END { print t }'
}

stop_service() {
  if [ -n "${pid:-}" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=""
}

# Exits with the script's name $1 unless nginx (at $nginx) and its echo module are installed; sets
# echo_module.
require_nginx() {
  [ -x "$nginx" ] || { echo "$1: no nginx at $nginx (apt-get install nginx-light)" >&2; exit 1; }
  echo_module=$(ls /usr/lib/nginx/modules/ngx_http_echo_module.so 2>/dev/null || true)
  [ -n "$echo_module" ] || { echo "$1: nginx's echo module is missing (apt-get install libnginx-mod-http-echo)" >&2; exit 1; }
}

# Writes nginx's configuration to $work/nginx.conf: $1 worker processes listening on $nginx_port,
# no access log, the body kept in memory and answered as it came.
write_nginx_conf() {
  mkdir -p "$work/nginx"
  cat >"$work/nginx.conf" <<CONF
load_module $echo_module;
daemon off;
worker_processes $1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log error;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  client_body_buffer_size 4m;
  client_max_body_size 8m;
  keepalive_requests 100000000;
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      default_type application/json;
      echo_read_request_body;
      echo_request_body;
    }
  }
}
CONF
}

# Starts nginx by $work/nginx.conf (the command before it, e.g. taskset, in "$@"), sets nginx_pid
# and waits until it answers; exits when it has ended (another server holding its port, say).
start_nginx() {
  "$@" "$nginx" -c "$work/nginx.conf" -p "$work/nginx" >"$work/nginx.log" 2>&1 &
  nginx_pid=$!
  for _ in $(seq 1 100); do curl -sf -o /dev/null -d '{}' "http://127.0.0.1:$nginx_port/" && break; sleep 0.05; done
  kill -0 "$nginx_pid" 2>/dev/null || { echo "nginx did not start:" >&2; cat "$work/nginx.log" "$work/nginx/error.log" >&2; exit 1; }
}

stop_nginx() {
  if [ -n "${nginx_pid:-}" ]; then kill -QUIT "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  nginx_pid=""
}

# The cores of taskset's list $1 (e.g. 0-3,8), one a line.
list_cpus() {
  local part
  for part in ${1//,/ }; do seq "${part%-*}" "${part#*-}"; done
}

# The machine's cores not in taskset's list $1, as a list (all of $1 when it holds every core).
other_cpus() {
  local others
  others=$(seq 0 $(($(nproc --all) - 1)) | grep -vxF -f <(list_cpus "$1") | paste -sd, || true)
  echo "${others:-$1}"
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

# An awk function for the summaries: stats(key) is "min / median / max" of the numbers in
# vals[key] (separated by spaces), a median between two with the first's decimals.
stats_awk='
  function stats(key,   n, i, j, t, v, d) {
    n = split(vals[key], v, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    d = index(v[1], ".") ? length(v[1]) - index(v[1], ".") : 0
    return sprintf("%s / %s / %s", v[1], (n % 2 ? v[(n + 1) / 2] : sprintf("%." d "f", (v[n / 2] + v[n / 2 + 1]) / 2)), v[n])
  }'

#!/usr/bin/env bash
# Goodput under memory overload (not a test): starts the service binary with metrics off and
# `--memory-limit LIMIT`, and for each client count in CLIENTS has that many clients post one
# large logs request back to back (RECORDS log records, one transform statement setting an
# attribute on each: about 69 MB with the defaults), each on a kept-alive connection opened anew
# after a refusal, while one more client posts a small request back to back. A fresh service per
# run; ROUNDS runs of each count. Each run prints the large requests answered 200 per second
# (min/median/max over its seconds, after WARMUP), the 503s and the connections cut, the small
# client's answers (200 of all it sent), the service's peak resident memory (VmHWM) against the
# limit and its eighth, and whether the service was still alive at the end (no OOM kill). The end
# prints, for each count, min/median/max of the runs' 200s per second, and of the ratio of each
# count's to the first's.
#
#   bench/overload.sh [path/to/kvj]        (default: build/kvj)
#   CLIENTS="6 32" DURATION=30 WARMUP=5 ROUNDS=3 LIMIT=1610612736 RECORDS=416000 bench/overload.sh
set -euo pipefail

bin=${1:-build/kvj}
port=${PORT:-45720}
clients_list=${CLIENTS:-6 32}
duration=${DURATION:-30}
warmup=${WARMUP:-5}
rounds=${ROUNDS:-3}
limit=${LIMIT:-1610612736}
records=${RECORDS:-416000}
size=${SIZE:-69000000}

source "$(dirname "$0")/service.sh"
require_tools overload.sh

work=$(mktemp -d)
pid=""
trap 'stop_service; rm -rf "$work"' EXIT

# The large body: RECORDS records, their message padded so that the body is about SIZE bytes.
python3 - "$records" "$size" "$work/big.json" <<'PY'
import json, sys
records, size, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
chain = [{"type": "transform", "params": {"log_statements": ['set(log.attributes["env"], "prod")']}}]
def record(i, pad):
    return {"timeUnixNano": str(1700000000000000000 + i),
            "body": {"stringValue": "user=alice src=10.0.%d.%d%s" % (i // 256 % 256, i % 256, "x" * pad)},
            "attributes": [{"key": "id", "value": {"intValue": str(i)}}]}
def body(pad):
    batch = {"resourceLogs": [{"resource": {"attributes": [{"key": "service.name", "value": {"stringValue": "load"}}]},
                               "scopeLogs": [{"scope": {"name": "load"}, "logRecords": [record(i, pad) for i in range(records)]}]}]}
    return json.dumps({"otlp_json_payload": json.dumps(batch, separators=(",", ":")), "processors": chain},
                      separators=(",", ":"))
base = len(body(0))
pad = max(0, (size - base) // records)
with open(path, "w") as f:
    f.write(body(pad))
PY
small='{"otlp_json_payload":"{\"resourceLogs\":[{\"scopeLogs\":[{\"logRecords\":[{\"body\":{\"stringValue\":\"a\"}}]}]}]}","processors":[{"type":"transform","params":{"log_statements":["set(log.attributes[\"env\"], \"prod\")"]}}]}'
printf '%s' "$small" >"$work/small.json"
bytes=$(wc -c <"$work/big.json")
echo "cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg); body: $bytes bytes, $records records; limit: $limit; $duration s per run ($warmup s warm-up), $rounds rounds"

# The clients: $1 large ones and one small one for DURATION seconds. Prints one line: the 200s per
# second of the large requests (min median max, over the seconds after the warm-up), their mean,
# 503s and cut connections, the small client's 200s and requests.
drive() {
python3 - "$port" "$1" "$duration" "$warmup" "$work/big.json" "$work/small.json" <<'PY'
import socket, sys, threading, time
port, n, duration, warmup = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
big = open(sys.argv[5], "rb").read()
small = open(sys.argv[6], "rb").read()
def request(body):
    return (b"POST /logs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
            % len(body)), memoryview(body)
start = time.monotonic()
end = start + duration
lock = threading.Lock()
ok_at, full, cut = [], [0], [0]
small_ok, small_all = [0], [0]

def answer(s, buf):
    # The status and the length of the answer's body; reads the body into buf.
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        head += chunk
    head, _, rest = head.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1])
    length = 0
    close = False
    for l in lines[1:]:
        k, _, v = l.partition(b":")
        if k.strip().lower() == b"content-length":
            length = int(v)
        if k.strip().lower() == b"connection" and v.strip().lower() == b"close":
            close = True
    got = len(rest)
    view = memoryview(buf)
    while got < length:
        r = s.recv_into(view[:min(len(buf), length - got)])
        if r == 0:
            raise ConnectionError("closed")
        got += r
    return status, close

def client(body, large):
    head, view = request(body)
    buf = bytearray(1 << 22)
    s = None
    while time.monotonic() < end:
        try:
            if s is None:
                s = socket.create_connection(("127.0.0.1", port))
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                s.settimeout(60)
            s.sendall(head)
            try:
                s.sendall(view)
            except OSError:
                pass  # refused before its body was read: the answer may be there still
            status, close = answer(s, buf)
            now = time.monotonic()
            with lock:
                if large:
                    if status == 200:
                        ok_at.append(now)
                    elif status == 503:
                        full[0] += 1
                    else:
                        print("unexpected status", status, file=sys.stderr)
                else:
                    small_all[0] += 1
                    if status == 200:
                        small_ok[0] += 1
            if close:
                s.close()
                s = None
        except OSError:
            with lock:
                if large:
                    cut[0] += 1
                else:
                    small_all[0] += 1
            if s is not None:
                s.close()
            s = None
    if s is not None:
        s.close()

threads = [threading.Thread(target=client, args=(big, True)) for _ in range(n)]
threads.append(threading.Thread(target=client, args=(small, False)))
for t in threads:
    t.start()
for t in threads:
    t.join()
seconds = int(duration - warmup)
bins = [0] * seconds
for t in ok_at:
    i = int(t - start - warmup)
    if 0 <= i < seconds:
        bins[i] += 1
bins.sort()
mean = sum(bins) / seconds
print("%d %g %d %.2f %d %d %d %d" % (bins[0], bins[len(bins) // 2] if len(bins) % 2 else (bins[len(bins) // 2 - 1] + bins[len(bins) // 2]) / 2,
                                     bins[-1], mean, full[0], cut[0], small_ok[0], small_all[0]))
PY
}

# start_service with the memory limit.
start_service_limited() {
  "$bin" --port "$port" --metrics-enabled=false --memory-limit "$limit" >"$work/kvj.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/collector-version" && break
    sleep 0.05
  done
}

results="$work/results"
: >"$results"
for round in $(seq 1 "$rounds"); do
  for n in $clients_list; do
    start_service_limited
    kill -0 "$pid" 2>/dev/null || { echo "overload.sh: $bin did not start:" >&2; cat "$work/kvj.log" >&2; exit 1; }
    # The service's code paged in by a first large request.
    status=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
      --data-binary @"$work/big.json" "http://127.0.0.1:$port/logs")
    [ "$status" = 200 ] || { echo "overload.sh: POST /logs answered $status" >&2; exit 1; }
    read -r lo med hi mean full cut sok sall < <(drive "$n")
    alive=yes
    kill -0 "$pid" 2>/dev/null || alive=no
    hwm=$(awk '/VmHWM/ {print $2 * 1024}' "/proc/$pid/status" 2>/dev/null || echo 0)
    stop_service
    echo "$n $mean" >>"$results"
    awk -v n="$n" -v r="$round" -v lo="$lo" -v med="$med" -v hi="$hi" -v mean="$mean" -v full="$full" \
      -v cut="$cut" -v sok="$sok" -v sall="$sall" -v hwm="$hwm" -v limit="$limit" -v alive="$alive" 'BEGIN {
      printf "round %d, %2d clients: 200/s min %d median %g max %d (mean %.2f); 503: %d, cut: %d; small 200: %d of %d (%.1f%%); peak %.0f MiB = %.3f of the limit (bound 1.125); alive: %s\n",
        r, n, lo, med, hi, mean, full, cut, sok, sall, sall ? 100 * sok / sall : 0, hwm / 1048576, hwm / limit, alive }'
  done
done
first=${clients_list%% *}
awk -v first="$first" '
  { v[$1] = v[$1] " " $2; c[$1]++; m[$1, c[$1]] = $2 }
  function stats(list,   a, k, i, j, t) {
    k = split(list, a, " ")
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return sprintf("min %.2f median %.2f max %.2f", a[1], k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2, a[k])
  }
  END {
    for (n in v) {
      printf "%2s clients: 200/s per run %s", n, stats(v[n])
      if (n != first) {
        r = ""
        for (i = 1; i <= c[n]; i++) r = r " " (m[first, i] > 0 ? m[n, i] / m[first, i] : 0)
        printf "; against %s clients %s", first, stats(r)
      }
      printf "\n"
    }
  }' "$results"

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

source "$(dirname "$0")/service.sh"
require_tools memory.sh

work=$(mktemp -d)
pid=""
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
    write_post_lua "$work/post.lua" "$work/body.json"
    for conns in $conns_list; do
      start_service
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

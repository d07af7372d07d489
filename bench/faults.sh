#!/usr/bin/env bash
# What a request costs in steady state at each connection count (not a test): starts the service
# with metrics off, posts a logs batch of about SIZE bytes over that many connections with wrk for
# a warm-up of WARMUP, then again for DURATION, and prints for the second run the page faults the
# process took per request (minor faults from /proc/<pid>/stat: pages the requests touched for
# the first time, or again after they went back to the system), its CPU time per request (user +
# system of all its threads) and the peak resident memory above idle after each run, in bodies
# per connection. Run with the handler's cold mode (bench/handler_bench BODY logs 3 cold) beside
# it, it tells what of a request's growing cost at many connections is memory it waits for.
#
#   bench/faults.sh [path/to/kvj]        (default: build/kvj)
#   CONNS="1 8 32" SIZE=2097152 CHAIN='[]' DURATION=5s WARMUP=3s PORT=45720 bench/faults.sh
set -euo pipefail

bin=${1:-build/kvj}
port=${PORT:-45720}
duration=${DURATION:-5s}
warmup=${WARMUP:-3s}
size=${SIZE:-2097152}
chain=${CHAIN:-[]}
conns_list=${CONNS:-1 8 32}

source "$(dirname "$0")/service.sh"
require_tools faults.sh

work=$(mktemp -d)
pid=""
trap 'stop_service; rm -rf "$work"' EXIT

# Minor faults and CPU ticks of the process so far.
faults_ticks() {
  awk '{ sub(/^.*\) /, ""); print $8, $12 + $13 }' "/proc/$pid/stat"
}
status_kib() {
  awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"
}

make_body logs "$size" "$chain" "$work/body.json"
bytes=$(wc -c <"$work/body.json")
write_post_lua "$work/post.lua" "$work/body.json"
ticks=$(getconf CLK_TCK)
echo "cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg); body $bytes bytes; chain $chain"
for conns in $conns_list; do
  start_service
  sleep 0.5
  idle=$(status_kib VmRSS)
  t=$(( conns < 8 ? conns : 8 ))
  wrk -t "$t" -c "$conns" -d "$warmup" --timeout 10s -s "$work/post.lua" \
    "http://127.0.0.1:$port/logs" >/dev/null
  warm=$(status_kib VmHWM)
  read -r f0 c0 < <(faults_ticks)
  out=$(wrk -t "$t" -c "$conns" -d "$duration" --timeout 10s -s "$work/post.lua" \
    "http://127.0.0.1:$port/logs")
  read -r f1 c1 < <(faults_ticks)
  peak=$(status_kib VmHWM)
  if grep -q "Non-2xx" <<<"$out"; then
    echo "faults.sh: POST /logs answered errors:" >&2
    echo "$out" >&2
    exit 1
  fi
  requests=$(awk '/ requests in / {print $1}' <<<"$out")
  awk -v n="$conns" -v r="$requests" -v f="$((f1 - f0))" -v c="$((c1 - c0))" -v hz="$ticks" \
    -v i="$idle" -v w="$warm" -v p="$peak" -v b="$bytes" 'BEGIN {
      printf "%2d conn: %5d requests, %.1f page faults/request (%.2f MB), %.2f ms CPU/request, peak above idle %.2fx after the warm-up, %.2fx after the run\n",
        n, r, f / r, f * 4096 / r / 1e6, c * 1000 / hz / r, (w - i) * 1024 / (n * b), (p - i) * 1024 / (n * b) }'
  stop_service
done

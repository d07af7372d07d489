#!/usr/bin/env bash
# A small request's server CPU against an HTTP server known to be lean (not a test): posts the same
# logs body (SIZE bytes, default 1 KiB, empty chain) over one kept-alive connection and over a
# connection opened anew per request, to the service and to nginx (Debian's nginx-light, whose echo
# module reads the POST's body and answers it), alternating the two for ROUNDS rounds on the same
# client. Each run prints the server's CPU time per request (user + system of all its threads or
# processes); the end prints min / median / max of each and of the service's over nginx's.
#
#   bench/nginx_anchor.sh [kvj]                  (default: build/kvj)
#   ROUNDS=7 DURATION=5s SIZE=1024 CPUS=0-5 bench/nginx_anchor.sh
# CPUS (taskset's list) pins both servers to the same cores; wrk runs on the others.
set -euo pipefail

bin=${1:-build/kvj}
port=${PORT:-45691}
nginx_port=$((port + 1))
duration=${DURATION:-5s}
rounds=${ROUNDS:-5}
size=${SIZE:-1024}
cpus=${CPUS:-0-5}
nginx=${NGINX:-/usr/sbin/nginx}

source "$(dirname "$0")/service.sh"
require_tools nginx_anchor.sh
require_nginx nginx_anchor.sh

work=$(mktemp -d)
pid=""
nginx_pid=""
cleanup() {
  stop_service
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

# One worker.
write_nginx_conf 1
other_cpus=$(other_cpus "$cpus")

start_service taskset -c "$cpus"
[ -n "$pid" ] || { echo "nginx_anchor.sh: $bin did not start" >&2; exit 1; }
post_logs_body "$size" "[]" nginx_anchor.sh
stop_service

# $1: label, $2: URL, $3: mode (kept|new). Appends "label mode round cpu" to the results.
run() {
  local args=(-t 1 -c 1) before after out requests
  [ "$3" = new ] && args+=(-H "Connection: close")
  before=$(cpu_ticks)
  out=$(taskset -c "$other_cpus" wrk "${args[@]}" -d "$duration" --timeout 10s -s "$work/post.lua" "$2")
  after=$(cpu_ticks)
  if grep -q "Non-2xx" <<<"$out"; then echo "nginx_anchor.sh: answers other than 2xx from $1:" >&2; echo "$out" >&2; exit 1; fi
  requests=$(awk '/ requests in / {print $1}' <<<"$out")
  awk -v l="$1" -v m="$3" -v r="$round" -v n="$requests" -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%s %s %s %.2f\n", l, m, r, (n > 0 ? t / hz / n * 1e6 : 0) }' | tee -a "$work/results"
}

echo "cores: $(nproc); servers on $cpus, wrk on $other_cpus; load average: $(cut -d' ' -f1-3 /proc/loadavg); body $bytes bytes; $duration per run"
: >"$work/results"
for round in $(seq 1 "$rounds"); do
  start_service taskset -c "$cpus"
  for mode in kept new; do run service "http://127.0.0.1:$port/logs" "$mode"; done
  stop_service
  start_nginx taskset -c "$cpus"
  pid=$nginx_pid
  for mode in kept new; do run nginx "http://127.0.0.1:$nginx_port/" "$mode"; done
  pid=""
  stop_nginx
done

echo "== summary, CPU us/request (min / median / max over $rounds rounds)"
awk "$stats_awk"'
  { cpu[$1, $2, $3] = $4; rounds[$3] = 1 }
  END {
    split("kept new", ms, " ")
    for (k = 1; k <= 2; k++) {
      m = ms[k]
      for (r in rounds) {
        vals["s" m] = vals["s" m] " " cpu["service", m, r]; vals["n" m] = vals["n" m] " " cpu["nginx", m, r]
        if (cpu["nginx", m, r] > 0) vals["r" m] = vals["r" m] " " sprintf("%.2f", cpu["service", m, r] / cpu["nginx", m, r])
      }
      printf "  %-5s service %s; nginx %s; service/nginx %s\n", m, stats("s" m), stats("n" m), stats("r" m)
    }
  }' "$work/results"

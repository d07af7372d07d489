#!/usr/bin/env bash
# A small request's server CPU and latency under callers that pace themselves (not a test): an
# open-loop client (bench/paced_client) posts the same logs body (SIZE bytes, default 1 KiB, empty
# chain) to the service and to nginx (Debian's nginx-light, whose echo module reads the POST's body
# and answers it), the two alternating for ROUNDS rounds on the same cores, in three cases:
#   kept500   500 kept-alive connections, each sending at exponential intervals of mean 100 ms
#   kept2000  2,000 such connections
#   new2000   2,000 new connections a second, at exponential intervals, one request each
# Each run starts its server afresh and prints the server's CPU time per request (user + system of
# all its threads or processes over the measured window), the client's latency percentiles (from
# each request's due time to its whole answer), the rate it asked and the rate it sent at, and how
# late it sent (its lag p99, marked past 1 ms: on a shared machine the time its threads wait for a
# core, which the latency then holds); the end prints min / median / max of the CPU, of the
# service's over nginx's and of p50 and p99.
#
#   bench/paced.sh [kvj]                         (default: build/kvj, the client in its bench/)
#   ROUNDS=3 DURATION=10s WARMUP=2s SIZE=1024 CPUS=0-3 THREADS=2 CASES="kept500 new2000" bench/paced.sh
# CPUS (taskset's list) pins both servers to the same cores, nginx with a worker per core; the
# client runs on CLIENT_CPUS (default: the other cores) in THREADS threads. The service takes the
# 2,000 connections from the one address with no per-address cap.
set -euo pipefail

bin=${1:-build/kvj}
client=${CLIENT:-$(dirname "$bin")/bench/paced_client}
# Below the ports connections take their own ends from (32768 up): a run's 2,000 connections leave
# theirs in TIME_WAIT for a minute, which would keep the next server from listening on one.
port=${PORT:-25693}
nginx_port=$((port + 1))
duration=${DURATION:-10s}
warmup=${WARMUP:-2s}
rounds=${ROUNDS:-3}
size=${SIZE:-1024}
cpus=${CPUS:-0-3}
threads=${THREADS:-2}
nginx=${NGINX:-/usr/sbin/nginx}
service_flags="--max-connections-per-address=0"

source "$(dirname "$0")/service.sh"
require_tools paced.sh
require_nginx paced.sh
[ -x "$client" ] || { echo "paced.sh: no client at $client (cmake --build build --target paced_client)" >&2; exit 1; }
client_cpus=${CLIENT_CPUS:-$(other_cpus "$cpus")}
# 2,000 connections at each end, and the service's cap of 4,096 connections whole.
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt 8192 ]; then
  ulimit -n 8192 2>/dev/null || { echo "paced.sh: cannot raise the open-file limit to 8192 (at most $(ulimit -Hn))" >&2; exit 1; }
fi

read -r -a cases <<<"${CASES:-kept500 kept2000 new2000}"
declare -A case_args=(
  [kept500]="--connections 500 --mean-ms 100"
  [kept2000]="--connections 2000 --mean-ms 100"
  [new2000]="--new-per-second 2000"
)

work=$(mktemp -d)
pid=""
nginx_pid=""
cleanup() {
  stop_service
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

write_nginx_conf "$(list_cpus "$cpus" | wc -l)"

start_service taskset -c "$cpus"
[ -n "$pid" ] || { echo "paced.sh: $bin did not start" >&2; exit 1; }
post_logs_body "$size" "[]" paced.sh
stop_service

# $1: label (service or nginx), $2: URL's port, $3: its path, $4: the case. The server's process is
# $pid. Prints the run's line and appends "label case round cpu p50 p99" to the results.
run() {
  local out line
  # shellcheck disable=SC2046,SC2086
  out=$(taskset -c "$client_cpus" "$client" --port "$2" --path "$3" --body "$work/body.json" ${case_args[$4]} \
    --threads "$threads" --duration "${duration%s}" --warmup "${warmup%s}" $(printf -- '--cpu-pid %s ' $(server_pids)))
  line=$(awk -v l="$1" -v c="$4" -v r="$round" '
    $1 == "asked" { asked = $2; sub(/:$/, "", asked) }
    $1 == "sent" { achieved = $4 }
    $1 == "answered" { answered = $0; sub(/^answered /, "", answered) }
    $1 == "errors" { errors = $2 }
    $1 == "unanswered" { unanswered = $2 }
    $1 == "latency_ms" { p50 = $3; p90 = $5; p99 = $7; p999 = $9; max = $11 }
    $1 == "lag_ms" { lag = $5 }
    $1 == "client_cpu" { client = $2; queued = $7 }
    $1 == "server_cpu_us" { cpu = $2 }
    END {
      printf "%s %s %s %s %s %s | %-7s %-8s %s: %s us/request; latency ms p50 %s p90 %s p99 %s p99.9 %s max %s; sent %s of %s; answered %s, errors %s, unanswered %s; client %s cores, lag p99 %s ms, waited %s ms for a core%s\n",
        l, c, r, cpu, p50, p99, l, c, r, cpu, p50, p90, p99, p999, max, achieved, asked, answered, errors, unanswered, client, lag, queued,
        (lag > 1 ? " (the client fell behind: its delay is in the latency)" : "")
    }' <<<"$out")
  echo "${line%% | *}" >>"$work/results"
  echo "${line#* | }"
}

echo "cores: $(nproc); servers on $cpus, the client on $client_cpus in $threads threads; load average: $(cut -d' ' -f1-3 /proc/loadavg); body $bytes bytes; $duration per run after $warmup of warm-up"
: >"$work/results"
for round in $(seq 1 "$rounds"); do
  for c in "${cases[@]}"; do
    start_service taskset -c "$cpus"
    run service "$port" /logs "$c"
    stop_service
    start_nginx taskset -c "$cpus"
    pid=$nginx_pid
    run nginx "$nginx_port" / "$c"
    pid=""
    stop_nginx
  done
done

echo "== summary (min / median / max over $rounds rounds): server CPU us/request, latency ms"
awk -v cases="${cases[*]}" "$stats_awk"'
  { cpu[$1, $2, $3] = $4; p50[$1, $2, $3] = $5; p99[$1, $2, $3] = $6; rounds[$3] = 1 }
  END {
    n = split(cases, cs, " ")
    for (k = 1; k <= n; k++) {
      c = cs[k]
      for (r in rounds) {
        for (s = 1; s <= 2; s++) {
          l = (s == 1 ? "service" : "nginx")
          vals[l "cpu"] = vals[l "cpu"] " " cpu[l, c, r]
          vals[l "p50"] = vals[l "p50"] " " p50[l, c, r]
          vals[l "p99"] = vals[l "p99"] " " p99[l, c, r]
        }
        if (cpu["nginx", c, r] > 0) vals["ratio"] = vals["ratio"] " " sprintf("%.2f", cpu["service", c, r] / cpu["nginx", c, r])
      }
      printf "  %-8s CPU service %s; nginx %s; service/nginx %s\n", c, stats("servicecpu"), stats("nginxcpu"), stats("ratio")
      printf "  %-8s p50 service %s; nginx %s; p99 service %s; nginx %s\n", "", stats("servicep50"), stats("nginxp50"),
        stats("servicep99"), stats("nginxp99")
      delete vals
    }
  }' "$work/results"

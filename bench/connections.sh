#!/usr/bin/env bash
# What a connection costs the service (not a test): for each service binary given (e.g. this
# tree's and main's, in one run, so that both see the same machine), starts it with metrics off
# and posts a logs batch to POST /logs with wrk: over one connection opened anew for every request
# ("Connection: close", as curl in a loop or a client without a pool does), over one kept-alive
# connection, and over 32 kept-alive connections. Each run prints requests/s, the service's CPU
# time per request (user + system of every thread, from /proc/<pid>/stat) and its context switches
# per request (voluntary and not, of every thread, from /proc/<pid>/task/*/status; a thread that
# ends during a run loses its share). ROUNDS rounds of every run; the end prints, for each binary
# and body size, min/median/max of: CPU per request anew and kept alive and their ratio, context
# switches per request anew and kept alive, and the requests/s of 32 connections against 1. When
# the handler's benchmark is built (HANDLER, default build/bench/handler_bench), each round also
# runs the same body through the handler in process, and the end prints the CPU per kept-alive
# request against the handler's.
#
#   bench/connections.sh [kvj ...]        (default: build/kvj)
#   ROUNDS=5 DURATION=5s SIZES="1024 65536 2097152" bench/connections.sh build/kvj /tmp/kvj-main
set -euo pipefail

bins=("$@")
if [ ${#bins[@]} -eq 0 ]; then bins=(build/kvj); fi
port=${PORT:-45690}
duration=${DURATION:-5s}
rounds=${ROUNDS:-3}
sizes=${SIZES:-1024 2097152}
handler=${HANDLER:-build/bench/handler_bench}

source "$(dirname "$0")/service.sh"
for bin in "${bins[@]}"; do require_tools connections.sh; done

# Context switches of each of the service's threads so far: "tid count" lines.
switches() {
  local f
  for f in /proc/"$pid"/task/*/status; do
    awk -v f="$f" '/^(non)?voluntary_ctxt_switches:/ { s += $2 }
      END { split(f, p, "/"); print p[5], s }' "$f" 2>/dev/null || true
  done
}

# Switches between two snapshots ($1 before, $2 after): the threads' growth, a thread new since
# counted from 0.
switch_delta() {
  awk 'NR == FNR { before[$1] = $2; next } { d += $2 - ($1 in before ? before[$1] : 0) }
    END { print d + 0 }' "$1" "$2"
}

work=$(mktemp -d)
pid=""
cleanup() {
  stop_service
  rm -rf "$work"
}
trap cleanup EXIT

echo "cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg); duration per run: $duration; rounds: $rounds"
# One line per run: binary index, size, mode, round, requests/s, CPU us/request, switches/request.
results="$work/results"
: >"$results"
for round in $(seq 1 "$rounds"); do
  for b in "${!bins[@]}"; do
    bin=${bins[$b]}
    start_service
    [ -n "$pid" ] || { echo "connections.sh: $bin did not start" >&2; exit 1; }
    for size in $sizes; do
      post_logs_body "$size" "[]" connections.sh
      for mode in new kept kept32; do
        args=(-t 1 -c 1)
        case $mode in
          new) args+=(-H "Connection: close") ;;
          kept32) args=(-t 8 -c 32) ;;
        esac
        switches >"$work/sw.before"
        before=$(cpu_ticks)
        out=$(wrk "${args[@]}" -d "$duration" --timeout 10s -s "$work/post.lua" "http://127.0.0.1:$port/logs")
        after=$(cpu_ticks)
        switches >"$work/sw.after"
        sw=$(switch_delta "$work/sw.before" "$work/sw.after")
        requests=$(awk '/ requests in / {print $1}' <<<"$out")
        rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
        if grep -q "Non-2xx" <<<"$out"; then echo "connections.sh: answers other than 2xx:" >&2; echo "$out" >&2; exit 1; fi
        line=$(awk -v b="$b" -v s="$bytes" -v m="$mode" -v r="$round" -v rps="$rps" -v n="$requests" \
          -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v sw="$sw" 'BEGIN {
            printf "%s %s %s %s %.0f %.1f %.2f", b, s, m, r, rps, (n > 0 ? t / hz / n * 1e6 : 0), (n > 0 ? sw / n : 0) }')
        echo "$line" >>"$results"
        read -r _ _ _ _ rps_ cpu_ sw_ <<<"$line"
        printf 'round %s  %-28s body %8s  %-6s %8s requests/s  CPU %9s us/request  %6s switches/request\n' \
          "$round" "$bin" "$bytes" "$mode" "$rps_" "$cpu_" "$sw_"
      done
      if [ "$b" = 0 ] && [ -x "$handler" ]; then
        cpu_=$("$handler" "$work/body.json" logs "${duration%s}" | awk '{ print $4 }')
        echo "h $bytes handler $round 0 $cpu_ 0" >>"$results"
        printf 'round %s  %-28s body %8s  in process         CPU %9s us/request\n' "$round" "$handler" "$bytes" "$cpu_"
      fi
    done
    stop_service
  done
done

echo "== summary (min / median / max over $rounds rounds)"
for b in "${!bins[@]}"; do
  awk -v b="$b" -v name="${bins[$b]}" '
    function stats(key,   n, i, j, t, v) {
      n = split(vals[key], v, " ")
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
      return sprintf("%s / %s / %s", v[1], (n % 2 ? v[(n + 1) / 2] : sprintf("%.2f", (v[n / 2] + v[n / 2 + 1]) / 2)), v[n])
    }
    function add(key, x) { vals[key] = vals[key] " " x }
    $1 == "h" { handler[$2, $4] = $6 }
    $1 == b { rps[$2, $3, $4] = $5; cpu[$2, $3, $4] = $6; sw[$2, $3, $4] = $7; sizes[$2] = 1; rounds[$4] = 1 }
    END {
      for (s in sizes) for (r in rounds) {
        add(s "cn", cpu[s, "new", r]); add(s "ck", cpu[s, "kept", r])
        add(s "ratio", sprintf("%.2f", cpu[s, "kept", r] > 0 ? cpu[s, "new", r] / cpu[s, "kept", r] : 0))
        add(s "sn", sw[s, "new", r]); add(s "sk", sw[s, "kept", r])
        add(s "t", sprintf("%.2f", rps[s, "kept", r] > 0 ? rps[s, "kept32", r] / rps[s, "kept", r] : 0))
        add(s "r1", rps[s, "kept", r]); add(s "r32", rps[s, "kept32", r])
        if ((s, r) in handler) { add(s "hc", handler[s, r]); add(s "h", sprintf("%.2f", cpu[s, "kept", r] / handler[s, r])) }
      }
      for (s in sizes) {
        printf "%s, body %s bytes:\n", name, s
        printf "  CPU us/request: new connection %s; kept alive %s; new/kept %s\n", stats(s "cn"), stats(s "ck"), stats(s "ratio")
        printf "  switches/request: new connection %s; kept alive %s\n", stats(s "sn"), stats(s "sk")
        printf "  requests/s: 1 connection %s; 32 connections %s; 32/1 %s\n", stats(s "r1"), stats(s "r32"), stats(s "t")
        if ((s "h") in vals) printf "  CPU us/request of the handler in process %s; kept alive/handler %s\n", stats(s "hc"), stats(s "h")
      }
    }' "$results"
done

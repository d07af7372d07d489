#!/usr/bin/env bash
# What a request's work holds beside its body (not a test): writes request bodies of each signal
# (logs, metrics, traces), each chain (none, and the typical transform chain of bench/memory.sh)
# and each size in SIZES, and the smallest request of each signal, and prints what the handler's
# account held at its peak for each against the body's size and against memory::workRoom, the
# room the service admits a request of that size with (build/bench/admission_bench).
#
#   bench/admission.sh [path/to/admission_bench]        (default: build/bench/admission_bench)
#   SIZES="1048576 16777216 67108864" SIGNALS="logs traces" bench/admission.sh
set -euo pipefail

tool=${1:-build/bench/admission_bench}
sizes=${SIZES:-1048576 16777216 67108864}
signals=${SIGNALS:-logs metrics traces}
[ -x "$tool" ] || { echo "admission.sh: no benchmark at $tool" >&2; exit 1; }

source "$(dirname "$0")/service.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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

args=()
for signal in $signals; do
  for chain in empty transform; do
    for size in 1 $sizes; do
      make_body "$signal" "$size" "$(chain_of "$signal" "$chain")" "$work/$signal-$chain-$size.json"
      args+=("$signal=$work/$signal-$chain-$size.json")
    done
  done
done
"$tool" "${args[@]}"

#!/usr/bin/env bash
# What a request's work holds beside its body (not a test): writes request bodies of each signal
# (logs, metrics, traces), each chain (none, the typical transform chain of bench/memory.sh, which
# leaves the answer about the body's size, and one statement setting an attribute on every record,
# point or span, whose answer outgrows the body) and each size in SIZES, and the smallest request of each signal, and prints what the handler's
# account held at its peak for each against the body's size and against memory::workReservation,
# the reservation the service admits a request of that size with (build/bench/admission_bench).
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
    logs/set) echo '[{"type":"transform","params":{"log_statements":["set(log.attributes[\"env\"], \"prod\")"]}}]' ;;
    metrics/set) echo '[{"type":"transform","params":{"metric_statements":["set(datapoint.attributes[\"env\"], \"prod\")"]}}]' ;;
    traces/set) echo '[{"type":"transform","params":{"trace_statements":["set(span.attributes[\"env\"], \"prod\")"]}}]' ;;
    logs/transform)
      echo '[{"type":"transform","params":{"log_statements":["set(log.attributes[\"env\"], \"prod\")","replace_pattern(log.attributes[\"request.id\"], \"req-0+\", \"req-\")","delete_key(log.attributes, \"bytes\")"]}}]' ;;
    metrics/transform)
      echo '[{"type":"transform","params":{"metric_statements":["set(datapoint.attributes[\"env\"], \"prod\")","replace_pattern(datapoint.attributes[\"http.route\"], \"/route/[0-9]+\", \"/route/{n}\")","delete_key(datapoint.attributes, \"http.method\")"]}}]' ;;
    traces/transform)
      echo '[{"type":"transform","params":{"trace_statements":["set(span.attributes[\"env\"], \"prod\")","replace_pattern(span.attributes[\"http.route\"], \"/user/[0-9]+\", \"/user/{id}\")","delete_key(span.attributes, \"http.method\")"]}}]' ;;
  esac
}

# make_body's batches (bench/service.sh), of about $2 bytes, from as many of its items as fit:
# written in one pass, which makes bodies of tens of megabytes in seconds.
make_large_body() {
  local sample="$work/sample.json"
  make_body "$1" 65536 "$3" "$sample"
  python3 - "$sample" "$2" "$4" <<'PY'
import json, sys
sample, size, path = json.load(open(sys.argv[1])), int(sys.argv[2]), sys.argv[3]
batch = json.loads(sample["otlp_json_payload"])
key = next(k for k in batch)
scope = batch[key][0]
inner = next(k for k in scope if k.startswith("scope"))
items_key = next(k for k in scope[inner][0] if k != "scope")
items = scope[inner][0][items_key]
per_item = len(json.dumps(json.dumps(items, separators=(",", ":")))) / len(items)
n = max(1, int(size / per_item))
scope[inner][0][items_key] = [items[i % len(items)] for i in range(n)]
sample["otlp_json_payload"] = json.dumps(batch, separators=(",", ":"))
with open(path, "w") as f:
    f.write(json.dumps(sample, separators=(",", ":")))
PY
}

args=()
for signal in $signals; do
  for chain in empty transform set; do
    for size in 1 $sizes; do
      body="$work/$signal-$chain-$size.json"
      if [ "$size" -le 65536 ]; then
        make_body "$signal" "$size" "$(chain_of "$signal" "$chain")" "$body"
      else
        make_large_body "$signal" "$size" "$(chain_of "$signal" "$chain")" "$body"
      fi
      args+=("$signal=$body")
    done
  done
done
"$tool" "${args[@]}"

#!/usr/bin/env bash
# Instructions per request of every chain of chains_bench (not a test). Time on a shared machine
# moves by a third from run to run; the count of instructions a request executes does not, so two
# builds, or a chain and the empty chain, compare to the instruction. Each case runs in its own
# process under valgrind's callgrind, counting only inside the request handler, over the five
# requests of a run (one per repetition; the first also resolves the chain). Prints each chain's
# instructions per request and its ratio to the empty chain of the same batch. Instructions are
# not time: a request that waits on memory costs more time than its count says. MISSES=1 also
# simulates the caches (valgrind's model of this machine's) and prints each chain's misses per
# request: instruction-cache misses and first-level data misses, which a chain's time pays beside
# its instructions, and last-level misses, which go to memory.
#
#   bench/instructions.sh [path/to/chains_bench]     (default: build/bench/chains_bench)
#   CASES="logs/empty logs/ocsf10" bench/instructions.sh
#   MISSES=1 bench/instructions.sh
set -euo pipefail

bin=${1:-build/bench/chains_bench}
cases=${CASES:-logs/empty logs/transform10 logs/ocsf10 logs/metricextract logs/mask texts/empty texts/mask4 \
lists/empty lists/unroll \
metrics/empty metrics/metricstats metrics/datapointcount3 metrics/datapointcount3expr logs/asim \
traces/empty traces/genai}
requests=5  # the repetitions chains_bench runs, one request each under callgrind
misses=${MISSES:-}

command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is missing" >&2; exit 1; }
[ -x "$bin" ] || { echo "instructions.sh: no benchmark program at $bin" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
handler='*::transformHandler(morvex::api::Request, std::function<void (morvex::api::payloads::Rendered)> const&) const'

for c in $cases; do
  name=${c//\//_}
  valgrind --tool=callgrind ${misses:+--cache-sim=yes} --callgrind-out-file="$work/$name.out" \
    --toggle-collect="$handler" \
    "$bin" --benchmark_filter="^Request/$c/" --benchmark_min_time=0.001 >"$work/$name.log" 2>&1 &
done
wait

for c in $cases; do
  name=${c//\//_}
  # The collected totals: Ir alone, or with the cache model Ir Dr Dw I1mr D1mr D1mw ILmr DLmr DLmw
  # (the data misses of each level split into reads and writes).
  totals=$(sed -n 's/.*Collected : \([0-9 ]*\).*/\1/p' "$work/$name.log")
  [ -n "$totals" ] || { echo "instructions.sh: $c did not run:" >&2; tail -5 "$work/$name.log" >&2; exit 1; }
  echo "$c $totals"
done | awk -v r="$requests" -v misses="$misses" '
  { n[$1] = $2 / r; i1[$1] = $5 / r; d1[$1] = ($6 + $7) / r; ll[$1] = ($8 + $9 + $10) / r
    order[NR] = $1 }
  END {
    for (i = 1; i <= NR; i++) {
      c = order[i]; split(c, p, "/"); base = p[1] "/empty"
      line = sprintf("  %-28s %7.1fM instructions per request", c, n[c] / 1e6)
      if (c != base && (base in n)) line = line sprintf(", %.2fx the empty chain", n[c] / n[base])
      if (misses != "") line = line sprintf("; misses: %.0fk instruction, %.0fk data, %.0fk last-level", i1[c] / 1e3, d1[c] / 1e3, ll[c] / 1e3)
      print line
    }
  }'

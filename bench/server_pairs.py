#!/usr/bin/env python3
"""The service's CPU per request of a chain against the empty chain, over HTTP (not a test).

Starts the service binary with metrics off, and over one kept-alive connection posts each chosen
case of bench/chains_bench (its 2 MB request body, written by `chains_bench --write-bodies`) right
beside the empty chain of the same batch, the two taking turns at going first, PAIRS times. The
service's CPU for each request is read from /proc: the time on the CPU of all its threads
(/proc/PID/task/*/schedstat) before and after the request, which holds reading the body,
decoding, processing, encoding and writing the answer, and what follows it. On a shared host the machine's speed moves
from one second to the next by more than a chain's cost; the two requests of a pair see the same
machine, so the median of the pairs' ratios holds. Prints per case that median with its quartiles
and each side's median CPU per request.

  bench/server_pairs.py [--bin build/kvj] [--bench build/bench/chains_bench] [--pairs 200]
                        logs/transform10 logs/ocsf10 texts/mask4 ...
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

from diff_answers import Server


def cpu_ns(pid):
    """The time on the CPU so far of every thread of the process, in nanoseconds."""
    total = 0
    for f in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(f) as fh:
                total += int(fh.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/kvj")
    ap.add_argument("--bench", default="build/bench/chains_bench")
    ap.add_argument("--pairs", type=int, default=200)
    ap.add_argument("cases", nargs="+")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as bodies:
        subprocess.run([args.bench, "--write-bodies=" + bodies], check=True)

        def body(case):
            path = os.path.join(bodies, case.replace("/", "_") + ".json")
            if not os.path.exists(path):
                sys.exit("server_pairs.py: no case " + case)
            with open(path, "rb") as f:
                return f.read()

        server = Server(args.bin)
        try:
            print("ratios by pairs (the service's CPU per request over HTTP against the empty "
                  "chain's, %d pairs; goal <= 2x)" % args.pairs)
            for case in args.cases:
                batch = case.split("/")[0]
                signal = {"metrics": "/metrics", "traces": "/traces"}.get(batch, "/logs")
                chain, empty = body(case), body(batch + "/empty")
                sides = [chain, empty]
                ratios, cpus = [], ([], [])
                for i in range(-3, args.pairs):  # three pairs to warm up, not counted
                    cpu = [0, 0]
                    for k in range(2):
                        side = (i + k) & 1
                        before = cpu_ns(server.proc.pid)
                        status, answer = server.post(signal, sides[side])
                        if status != 200:
                            sys.exit("server_pairs.py: %s answered %d: %s"
                                     % (case, status, answer[:300]))
                        # What the service does after the answer (giving the request's memory
                        # back) is the request's too.
                        time.sleep(0.002)
                        cpu[side] = cpu_ns(server.proc.pid) - before
                    if i < 0 or cpu[1] <= 0:
                        continue
                    ratios.append(cpu[0] / cpu[1])
                    cpus[0].append(cpu[0])
                    cpus[1].append(cpu[1])
                ratios.sort()
                q = lambda n: ratios[(len(ratios) - 1) * n // 4]
                print("  %-28s %.2fx (quartiles %.2fx, %.2fx; %.2f ms against %.2f ms)"
                      % (case, statistics.median(ratios), q(1), q(3),
                         statistics.median(cpus[0]) / 1e6, statistics.median(cpus[1]) / 1e6))
        finally:
            server.stop()


if __name__ == "__main__":
    main()

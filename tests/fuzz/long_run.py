#!/usr/bin/env python3
"""A long fuzz run: several fuzz_requests processes side by side, each over its own seed range.

    long_run.py BINARY OUT_DIR [--procs 6] [--per-proc 55000] [--base 1000000] [--threads 8]
                               [--budget BYTES]

--budget is passed on to every process (each request's working-memory budget).

A process that dies (a crash or a sanitizer report) is started again after the last seed it had
under way; its report goes to OUT_DIR/crash-<from>.log with the seeds under way. At the end,
OUT_DIR/summary.txt holds the requests run, the counts per type (from the processes that ended
normally) and the crash logs.
"""
import argparse
import collections
import os
import re
import subprocess
import threading


def worker(args, index, results, lock):
    start = args.base + index * args.per_proc
    end = start + args.per_proc
    first = start
    budget = ["--budget", str(args.budget)] if args.budget else []
    while first < end:
        log = os.path.join(args.out, f"run-{first}.log")
        with open(log, "w") as err:
            proc = subprocess.run(
                [args.binary, "--from", str(first), "--count", str(end - first), "--threads",
                 str(args.threads), "--stats"] + budget, stdout=subprocess.PIPE, stderr=err, text=True)
        text = open(log, errors="replace").read()
        with lock:
            results["stdout"].append(proc.stdout)
        if proc.returncode == 0 or "seeds under way" not in text:
            with lock:
                results["ended"].append((first, end, proc.returncode, log))
            break
        seeds = [int(s) for s in re.findall(r"seeds under way:([ 0-9]*)", text)[-1].split()]
        last = max(seeds) if seeds else first
        crash = os.path.join(args.out, f"crash-{first}.log")
        os.rename(log, crash)
        with lock:
            results["crashes"].append((first, last, seeds, crash))
        first = last + 1


def main():
    p = argparse.ArgumentParser()
    p.add_argument("binary")
    p.add_argument("out")
    p.add_argument("--procs", type=int, default=6)
    p.add_argument("--per-proc", type=int, default=55000)
    p.add_argument("--base", type=int, default=1000000)
    p.add_argument("--threads", type=int, default=8)
    p.add_argument("--budget", type=int, default=0)
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    results = {"stdout": [], "ended": [], "crashes": []}
    lock = threading.Lock()
    threads = [threading.Thread(target=worker, args=(args, i, results, lock))
               for i in range(args.procs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    per_type = collections.defaultdict(lambda: [0, 0, 0, 0])
    counted = 0
    refused = 0
    for out in results["stdout"]:
        for line in out.splitlines():
            m = re.match(r"fuzz_requests: seeds \d+\.\.\d+: (\d+) requests", line)
            if m:
                counted += int(m.group(1))
            m = re.search(r"(\d+) refused by a budget", line)
            if m:
                refused += int(m.group(1))
            fields = line.split()
            if len(fields) == 5 and fields[1].isdigit():
                for k in range(4):
                    per_type[fields[0]][k] += int(fields[k + 1])
    crashed = sum(last - first + 1 for first, last, _, _ in results["crashes"])
    with open(os.path.join(args.out, "summary.txt"), "w") as s:
        s.write(f"requests: {counted + crashed} ({counted} in runs that ended, about {crashed} "
                f"in runs that died)\n")
        if args.budget:
            s.write(f"refused by the budget of {args.budget}: {refused}\n")
        for first, end, rc, log in sorted(results["ended"]):
            s.write(f"range {first}..{end - 1}: exit {rc} ({log})\n")
        for first, last, seeds, log in sorted(results["crashes"]):
            s.write(f"died in {first}..{last}, seeds under way {seeds}: {log}\n")
        s.write("type requests 200 400 500\n")
        for t, c in sorted(per_type.items()):
            s.write(f"{t} {c[0]} {c[1]} {c[2]} {c[3]}\n")
    print(open(os.path.join(args.out, "summary.txt")).read())


if __name__ == "__main__":
    main()

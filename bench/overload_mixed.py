#!/usr/bin/env python3
"""Memory overload beside normal traffic (not a test): the service under --memory-limit, inside a
memory control group of its own when one can be made (cgroup v1's memory controller, or v2's), so
that passing the group's limit gets it killed as in a container. A fresh service per run; ROUNDS
runs of each case, each printing its counts and the min/median/max over the runs at the end.

Cases (CASES, all by default):
  mixed    one client sending large logs requests (204 MB), eight medium ones (14.5 MB) and two
           small ones (29 KB) back to back, a one-statement transform chain, --memory-limit 1.5 GiB:
           the share of small requests refused and the medium requests answered.
  slow     SLOW uploads of 28 MB that trickle at 2 KB/s while two clients post 1 MB requests back
           to back, --memory-limit 256 MiB in a 384 MiB group: the share of 1 MB requests answered.
  framing  16 clients of 70 MB requests, with a declared length and then chunked, --memory-limit
           1.5 GiB: the answers of each, and the chunked ones' against the declared ones'.
  crowd    24 clients of 69 MB requests at --memory-limit 1 GiB: whether every client read an
           answer (200 or 503) rather than a reset, and the peak against the limit and its eighth.

  bench/overload_mixed.py [path/to/kvj]      (default: build/kvj)
  CASES="mixed slow" DURATION=20 ROUNDS=3 SLOW=1 bench/overload_mixed.py
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BIN = sys.argv[1] if len(sys.argv) > 1 else "build/kvj"
PORT = int(os.environ.get("PORT", "45730"))
DURATION = float(os.environ.get("DURATION", "20"))
ROUNDS = int(os.environ.get("ROUNDS", "3"))
CASES = os.environ.get("CASES", "mixed slow framing crowd").split()
SLOW = int(os.environ.get("SLOW", "1"))
MiB = 1 << 20
CHAIN = [{"type": "transform", "params": {"log_statements": ['set(log.attributes["env"], "prod")']}}]


class Group:
    """A memory control group of `limit` bytes, or none (a message says why)."""

    def __init__(self, limit):
        self.path = None
        name = "morvex-bench-%d" % os.getpid()
        v1 = "/sys/fs/cgroup/memory"
        try:
            if os.path.exists(v1 + "/memory.limit_in_bytes"):
                self.path, self.v2 = v1 + "/" + name, False
                os.mkdir(self.path)
                self._write("memory.limit_in_bytes", limit)
                return
            root = "/sys/fs/cgroup"
            if "memory" in open(root + "/cgroup.controllers").read():
                self.path, self.v2 = root + "/" + name, True
                os.mkdir(self.path)
                self._write("memory.max", limit)
                return
        except OSError as e:
            print("no memory control group (%s): the service runs without one" % e, file=sys.stderr)
            self.path = None

    def _write(self, name, value):
        with open(self.path + "/" + name, "w") as f:
            f.write(str(value))

    def wrap(self, argv):
        if not self.path:
            return argv
        return ["/bin/sh", "-c", 'echo $$ > %s/cgroup.procs && exec "$0" "$@"' % self.path] + argv

    def oom_kills(self):
        if not self.path:
            return 0
        for line in open(self.path + ("/memory.events" if self.v2 else "/memory.oom_control")):
            if line.startswith("oom_kill "):
                return int(line.split()[1])
        return 0

    def close(self):
        if not self.path:
            return
        for pid in open(self.path + "/cgroup.procs").read().split():
            try:
                os.kill(int(pid), 9)
            except ProcessLookupError:
                pass
        for _ in range(100):
            try:
                os.rmdir(self.path)
                break
            except OSError:
                time.sleep(0.02)


def logs_body(size, chain=CHAIN):
    """A logs request of about `size` bytes: records of a short body and one attribute."""
    n = max(1, size // 160)
    records = ",".join(
        '{"timeUnixNano":"%d","body":{"stringValue":"user=alice src=10.0.%d.%d"},'
        '"attributes":[{"key":"id","value":{"intValue":"%d"}}]}' % (1700000000000000000 + i, i // 256 % 256, i % 256, i)
        for i in range(n))
    batch = '{"resourceLogs":[{"scopeLogs":[{"scope":{"name":"load"},"logRecords":[' + records + "]}]}]}"
    return json.dumps({"otlp_json_payload": batch, "processors": chain}, separators=(",", ":")).encode()


def answer(s):
    """The status of the answer on `s`, its body read and dropped."""
    got = b""
    while b"\r\n\r\n" not in got:
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed before the answer")
        got += chunk
    head, _, rest = got.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        k, _, v = line.partition(b":")
        if k.strip().lower() == b"content-length":
            length = int(v)
    left = length - len(rest)
    buf = bytearray(1 << 20)
    while left > 0:
        n = s.recv_into(buf)
        if not n:
            break
        left -= n
    return int(head.split()[1])


def post(body, chunked=False):
    """One request on a new connection: (status or None, whether a send or receive was reset)."""
    s = socket.create_connection(("127.0.0.1", PORT))
    s.settimeout(60)
    reset = False
    try:
        if chunked:
            s.sendall(b"POST /logs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      b"Transfer-Encoding: chunked\r\n\r\n")
        else:
            s.sendall(b"POST /logs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(body))
        try:
            view = memoryview(body)
            for i in range(0, len(body), 1 << 20):
                part = view[i:i + (1 << 20)]
                s.sendall(b"%x\r\n" % len(part) + part + b"\r\n" if chunked else part)
            if chunked:
                s.sendall(b"0\r\n\r\n")
        except OSError:
            reset = True  # refused before its body was read: the answer may be there still
        return answer(s), reset
    except OSError:
        return None, True
    finally:
        s.close()


class Service:
    def __init__(self, group, limit):
        self.log = tempfile.TemporaryFile()
        argv = [BIN, "--port", str(PORT), "--metrics-enabled=false", "--memory-limit", str(limit)]
        self.p = subprocess.Popen(group.wrap(argv), stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", PORT), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise SystemExit("the service did not start")

    def peak(self):
        try:
            for line in open("/proc/%d/status" % self.p.pid):
                if line.startswith("VmHWM"):
                    return int(line.split()[1]) * 1024
        except OSError:
            pass
        return 0

    def alive(self):
        return self.p.poll() is None

    def stop(self):
        self.p.kill()
        self.p.wait()


def drive(clients, duration):
    """Runs (name, body, chunked) clients back to back for `duration`: per name, status counts."""
    stop = time.monotonic() + duration
    counts = {}
    lock = threading.Lock()

    def client(name, body, chunked):
        while time.monotonic() < stop:
            status, reset = post(body, chunked)
            with lock:
                c = counts.setdefault(name, {})
                key = status if status is not None else "reset"
                c[key] = c.get(key, 0) + 1
                if reset and status is not None:
                    c["reset-then-answered"] = c.get("reset-then-answered", 0) + 1

    threads = [threading.Thread(target=client, args=c) for c in clients]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return counts


def run(case, group_bytes, limit, clients, slow=0):
    group = Group(group_bytes)
    service = Service(group, limit)
    stop_slow = threading.Event()
    trickles = []
    slow_body = logs_body(28_000_000) if slow else b""
    for _ in range(slow):
        def trickle():
            s = socket.create_connection(("127.0.0.1", PORT))
            s.sendall(b"POST /logs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(slow_body))
            i = 0
            try:
                while not stop_slow.is_set():
                    s.sendall(slow_body[i:i + 200])
                    i += 200
                    time.sleep(0.1)
            except OSError:
                pass
            s.close()
        t = threading.Thread(target=trickle)
        t.start()
        trickles.append(t)
    if slow:
        time.sleep(0.5)
    counts = drive(clients, DURATION)
    stop_slow.set()
    for t in trickles:
        t.join()
    out = {"counts": counts, "peak": service.peak(), "alive": service.alive(), "oom": group.oom_kills(),
           "limit": limit}
    service.stop()
    group.close()
    return out


def share(counts, name, status=200):
    c = counts.get(name, {})
    n = sum(v for k, v in c.items() if k != "reset-then-answered")
    return c.get(status, 0), n


def spread(values):
    values = sorted(values)
    return "min %.3g median %.3g max %.3g" % (values[0], statistics.median(values), values[-1])


def main():
    summary = {}
    for case in CASES:
        for rnd in range(1, ROUNDS + 1):
            if case == "mixed":
                clients = [("large", logs_body(204_000_000), False)] + \
                          [("medium", logs_body(14_500_000), False)] * 8 + [("small", logs_body(29_000), False)] * 2
                r = run(case, 4096 * MiB, 1536 * MiB, clients)
                ok, n = share(r["counts"], "small")
                mok, mn = share(r["counts"], "medium")
                summary.setdefault("mixed: small refused %", []).append(100 * (n - ok) / max(n, 1))
                summary.setdefault("mixed: medium answered", []).append(mok)
            elif case == "slow":
                clients = [("1MB", logs_body(1_000_000), False)] * 2
                r = run(case, 384 * MiB if SLOW == 1 else 4096 * MiB, 256 * MiB if SLOW == 1 else 3072 * MiB,
                        clients, slow=SLOW)
                ok, n = share(r["counts"], "1MB")
                summary.setdefault("slow: 1 MB answered %", []).append(100 * ok / max(n, 1))
            elif case == "framing":
                body = logs_body(70_000_000)
                d = run(case, 4096 * MiB, 1536 * MiB, [("declared", body, False)] * 16)
                c = run(case, 4096 * MiB, 1536 * MiB, [("chunked", body, True)] * 16)
                dok, _ = share(d["counts"], "declared")
                cok, _ = share(c["counts"], "chunked")
                summary.setdefault("framing: declared answered", []).append(dok)
                summary.setdefault("framing: chunked answered", []).append(cok)
                summary.setdefault("framing: chunked / declared", []).append(cok / max(dok, 1))
                r = {"counts": {**d["counts"], **c["counts"]}, "peak": max(d["peak"], c["peak"]),
                     "alive": d["alive"] and c["alive"], "oom": d["oom"] + c["oom"], "limit": d["limit"]}
            elif case == "crowd":
                r = run(case, 1400 * MiB, 1024 * MiB, [("69MB", logs_body(69_000_000), False)] * 24)
                c = r["counts"].get("69MB", {})
                summary.setdefault("crowd: resets", []).append(c.get("reset", 0))
                summary.setdefault("crowd: peak / limit", []).append(r["peak"] / r["limit"])
            else:
                raise SystemExit("unknown case " + case)
            print("%s round %d: %s; peak %.0f MiB (%.3f of the limit); alive %s; OOM kills %d" % (
                case, rnd, r["counts"], r["peak"] / MiB, r["peak"] / r["limit"], r["alive"], r["oom"]), flush=True)
    for k, v in summary.items():
        print("%s: %s" % (k, spread(v)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Compares the answers of two service builds, byte for byte (not a test).

Starts both binaries on loopback ports, posts the same requests to each and counts the answers
that differ in status or body. The requests pair the processor configurations of the fuzz corpus
(tests/fuzz/corpus/processors.jsonl) of the chosen types with its payloads of a matching signal,
and add generated ones: log batches whose texts hold e-mail addresses, IPv4 addresses, card
numbers, "user=" pairs and text past ASCII, under mask rules, transform statements and OCSF
mappings drawn at random.

  bench/diff_answers.py OLD_BIN NEW_BIN [--types mask,transform,ocsf_standardization]
                        [--generated N] [--per-config N] [--seed S] [--mask-times]
                        [--keep DIR] [--per-type N] [--jobs N]

--mask-times compares the answers with the times of the hour they were made in masked (nanosecond
counts and ISO 8601 date-times within a day of now), for types that stamp what they make with the
time (asim's TimeGenerated, the timer-made metrics of metricstats). --keep writes each request
whose answers differ, and both answers, into DIR (N.request.json, N.old.json, N.new.json).
--per-type N takes N corpus requests of each type (spread over its configurations) instead of
--per-config of each configuration; --jobs N posts N requests at a time to each build.
"""
import argparse
import http.client
import json
import os
import random
import re
import socket
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Server:
    def __init__(self, binary):
        self.port = free_port()
        self.proc = subprocess.Popen(
            [binary, "--port", str(self.port), "--metrics-enabled=false", "--log-level", "error"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=2)
                c.request("GET", "/collector-version")
                c.getresponse().read()
                break
            except OSError:
                time.sleep(0.05)
        self.local = threading.local()  # a kept-alive connection per posting thread

    def post(self, path, body):
        for attempt in range(3):
            conn = getattr(self.local, "conn", None)
            if conn is None:
                conn = self.local.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
            try:
                conn.request("POST", path, body, {"Content-Type": "application/json"})
                r = conn.getresponse()
                return r.status, r.read()
            except (OSError, http.client.HTTPException):
                conn.close()
                self.local.conn = None
        raise RuntimeError("no answer from port %d" % self.port)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def kv(k, v):
    if isinstance(v, bool):
        return {"key": k, "value": {"boolValue": v}}
    if isinstance(v, int):
        return {"key": k, "value": {"intValue": str(v)}}
    if isinstance(v, float):
        return {"key": k, "value": {"doubleValue": v}}
    if isinstance(v, dict):
        return {"key": k, "value": {"kvlistValue": {"values": [kv(a, b) for a, b in v.items()]}}}
    if isinstance(v, list):
        return {"key": k, "value": {"arrayValue": {"values": [kv("", x)["value"] for x in v]}}}
    return {"key": k, "value": {"stringValue": v}}


WORDS = ["login", "logout", "failed", "request", "served", "timeout", "user", "alice", "bob",
         "héllo", "naïve", "日本", "GET", "POST", "/user/42/list", "ok", "<b>", "&", "\"q\"", "\\"]


def pii(rng):
    kind = rng.randrange(7)
    if kind == 0:
        return "%s.%s@%s.%s" % (rng.choice(["ann", "Bob", "c_d", "x+y"]), rng.randrange(100),
                                rng.choice(["example", "mail-1", "a.b"]), rng.choice(["com", "io", "Org"]))
    if kind == 1:
        return ".".join(str(rng.randrange(300)) for _ in range(rng.choice([3, 4, 4, 5])))
    if kind == 2:
        sep = rng.choice(["", "-", " "])
        return sep.join("%04d" % rng.randrange(10000) for _ in range(rng.choice([3, 4, 4])))
    if kind == 3:
        return "user=" + rng.choice(["alice", "Bob", "", "x1", "émile"])
    if kind == 4:
        return "%03d-%02d-%04d" % (rng.randrange(1000), rng.randrange(100), rng.randrange(10000))
    if kind == 5:
        return "(%03d) %03d-%04d" % (rng.randrange(1000), rng.randrange(1000), rng.randrange(10000))
    return str(rng.randrange(10 ** rng.randrange(1, 18)))


def text(rng):
    parts = []
    for _ in range(rng.randrange(0, 12)):
        parts.append(pii(rng) if rng.random() < 0.3 else rng.choice(WORDS))
    return rng.choice([" ", " ", ",", "|", ""]).join(parts)


def value(rng, depth=0):
    r = rng.random()
    if r < 0.6 or depth > 2:
        return text(rng)
    if r < 0.7:
        return rng.randrange(-1000, 100000)
    if r < 0.75:
        return rng.random() * 100
    if r < 0.8:
        return rng.random() < 0.5
    if r < 0.9:
        return {rng.choice(["a", "b", "msg", "user", "ip"]) + str(i): value(rng, depth + 1)
                for i in range(rng.randrange(4))}
    return [value(rng, depth + 1) for _ in range(rng.randrange(4))]


ATTR_KEYS = ["event", "user", "activity", "http.route", "http.method", "http.status_code",
             "session", "bytes", "email", "client.ip", "msg", "skip", "nested"]


def record(rng, i):
    attrs = []
    for k in rng.sample(ATTR_KEYS, rng.randrange(len(ATTR_KEYS))):
        if k == "event":
            v = rng.choice(["login", "logout", "other"])
        elif k == "http.status_code":
            v = rng.choice([200, 404, 500, 503, "500"])
        elif k == "http.route":
            v = "/user/%d/list/%d" % (rng.randrange(1000), rng.randrange(10))
        elif k == "activity":
            v = rng.choice(["1", "2", 1, 3, "x"])
        else:
            v = value(rng)
        attrs.append(kv(k, v))
    rec = {"timeUnixNano": str(1700000000000000000 + i), "attributes": attrs}
    if rng.random() < 0.8:
        rec["severityNumber"] = rng.choice([9, 17, 5])
        rec["severityText"] = rng.choice(["INFO", "ERROR", ""])
    b = rng.random()
    if b < 0.7:
        rec["body"] = {"stringValue": text(rng)}
    elif b < 0.85:
        rec["body"] = kv("", value(rng))["value"]
    return rec


def logs_payload(rng):
    resources = []
    for r in range(rng.randrange(1, 3)):
        res = {"attributes": [kv("service.name", "svc-%d" % r), kv("host", text(rng))]}
        scopes = [{"scope": {"name": "s"}, "logRecords": [record(rng, i) for i in range(rng.randrange(1, 30))]}
                  for _ in range(rng.randrange(1, 3))]
        resources.append({"resource": res, "scopeLogs": scopes})
    return json.dumps({"resourceLogs": resources}, separators=(",", ":"))


MASK_RULES = {
    "email": "[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}",
    "ipv4": "\\b(?:[0-9]{1,3}\\.){3}[0-9]{1,3}\\b",
    "card": "\\b(?:[0-9]{4}[- ]?){3}[0-9]{4}\\b",
    "user": "user=[a-z]+",
    "ssn": "\\b\\d{3}-\\d{2}-\\d{4}\\b",
    "digits": "[0-9]+",
    "route": "/user/[0-9]+",
    "word": "(?i)LOGIN",
    "grp": "(a)(l)?",
}

STATEMENTS = [
    "set(log.severity_text, \"FAIL\") where log.body == \"request failed: upstream timeout\"",
    "replace_pattern(log.attributes[\"http.route\"], \"/user/\\\\d+\", \"/user/{id}\")",
    "set(log.attributes[\"env\"], \"prod\")",
    "delete_key(log.attributes, \"session\")",
    "set(log.attributes[\"status_class\"], \"5xx\") where log.attributes[\"http.status_code\"] >= 500",
    "set(log.attributes[\"route_method\"], Concat([log.attributes[\"http.method\"], log.attributes[\"http.route\"]], \" \"))",
    "set(log.attributes[\"error\"], true) where IsMatch(log.body, \"failed\")",
    "set(log.attributes[\"body_len\"], Len(log.body))",
    "set(log.attributes[\"method_lower\"], ToLowerCase(log.attributes[\"http.method\"]))",
    "truncate_all(log.attributes, 64)",
    "replace_all_patterns(log.attributes, \"value\", \"[0-9]{3,}\", \"N\")",
    "set(log.body, Concat([log.body, \"!\"], \"\")) where IsString(log.body)",
    "replace_pattern(log.body, \"user=([a-z]+)\", \"user=$1x\")",
    "set(log.attributes[\"u\"], log.attributes[\"user\"]) where log.attributes[\"user\"] != nil",
    "set(log.attributes[\"sev\"], log.severity_number + 1)",
    "delete_matching_keys(log.attributes, \"^s.*\")",
    "keep_keys(log.attributes, [\"user\", \"event\", \"http.route\"])",
]


def generated(rng, types):
    kind = rng.choice(types)
    if kind == "mask":
        names = rng.sample(list(MASK_RULES), rng.randrange(0, 5))
        params = {}
        if names or rng.random() < 0.5:
            params["rules"] = {n: MASK_RULES[n] for n in names}
            if not names:
                params = {}
        if rng.random() < 0.2:
            params["exclude"] = rng.sample(["attributes.user", "body", "resource.host", "attributes.nested.a0"], 2)
        chain = [{"type": "mask", "params": params}]
    elif kind == "transform":
        sts = rng.sample(STATEMENTS, rng.randrange(1, 11))
        params = {"log_statements": sts}
        if rng.random() < 0.3:
            params["error_mode"] = rng.choice(["ignore", "silent", "propagate"])
        chain = [{"type": "transform", "params": params}]
    else:
        fields = [{"from": "attributes.activity", "to": "activity_id"},
                  {"to": "severity_id", "default": 1}, {"to": "status_id", "default": rng.choice([1, 2])},
                  {"to": "time", "default": 1704164645678}, {"to": "user.type_id", "default": 1},
                  {"from": "attributes.user", "to": "user.name"}, {"from": "resource.host", "to": "service.name"},
                  {"from": "body", "to": "message"}, {"to": "metadata.product.vendor_name", "default": "v"},
                  {"to": "metadata.product.name", "default": "p"},
                  {"from": "attributes[\"http.status_code\"]", "to": "status_code"},
                  {"from": "attributes.email", "to": "user.email_addr"}]
        chosen = rng.sample(fields, rng.randrange(1, len(fields) + 1))
        mapping = {"filter": rng.choice(["attributes.event == \"login\"", "true", "attributes.event != nil"]),
                   "class_id": rng.choice([3002, 3002, 1001, 4001]), "field_mappings": chosen}
        params = {"ocsf_version": rng.choice(["1.0.0", "1.1.0", "1.3.0", "1.7.0"]), "event_mappings": [mapping]}
        if rng.random() < 0.2:
            params["runtime_validation"] = False
        chain = [{"type": "ocsf_standardization", "params": params}]
    return "/logs", json.dumps({"otlp_json_payload": logs_payload(rng), "processors": chain})


def corpus_requests(types, per_config, rng, per_type=0):
    payloads = {}
    with open(os.path.join(CORPUS, "payloads.jsonl")) as f:
        for line in f:
            p = json.loads(line)
            payloads.setdefault(p["signal"], []).append(p["payload"])
    configs = {}
    with open(os.path.join(CORPUS, "processors.jsonl")) as f:
        for line in f:
            c = json.loads(line)
            if c.get("type") in types:
                c.pop("accepted", None)
                configs.setdefault(c["type"], []).append(c)
    out = []
    for kind, cs in configs.items():
        for i, c in enumerate(cs):
            signals = ["logs"] if c["type"] == "ocsf_standardization" else ["logs", "traces", "metrics"]
            # --per-type spreads that many requests over the type's configurations.
            n = per_config if not per_type else per_type // len(cs) + (i < per_type % len(cs))
            for _ in range(n):
                sig = rng.choice(signals)
                out.append(("/" + sig, json.dumps({"otlp_json_payload": rng.choice(payloads[sig]),
                                                    "processors": [c]})))
    return out


NANOS = re.compile(rb"\d{19}")
DATES = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?(?:Z|[+-]\d\d:?\d\d)?")


def mask_times(body):
    """`body` with the nanosecond counts and ISO date-times within a day of now masked."""
    now = time.time()
    def nanos(m):
        return b"<time>" if abs(int(m.group(0)) / 1e9 - now) < 86400 else m.group(0)
    def dates(m):
        return b"<date>" if m.group(0)[:10] in (time.strftime("%Y-%m-%d", time.gmtime(now + d)).encode()
                                                for d in (-86400, 0, 86400)) else m.group(0)
    return DATES.sub(dates, NANOS.sub(nanos, body))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--types", default="mask,transform,ocsf_standardization")
    ap.add_argument("--generated", type=int, default=3000)
    ap.add_argument("--per-config", type=int, default=6)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--mask-times", action="store_true")
    ap.add_argument("--keep", metavar="DIR")
    ap.add_argument("--per-type", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=1)
    a = ap.parse_args()
    types = a.types.split(",")
    rng = random.Random(a.seed)
    requests = corpus_requests(types, a.per_config, rng, a.per_type)
    gen_types = [t if t != "ocsf_standardization" else "ocsf" for t in types]
    requests += [generated(rng, gen_types) for _ in range(a.generated)]
    old, new = Server(a.old), Server(a.new)
    compared = differ = 0
    statuses = {}
    lock = threading.Lock()

    def compare(request):
        nonlocal compared, differ
        path, body = request
        s1, b1 = old.post(path, body)
        s2, b2 = new.post(path, body)
        if a.mask_times:
            b1, b2 = mask_times(b1), mask_times(b2)
        with lock:
            compared += 1
            statuses[s1] = statuses.get(s1, 0) + 1
            if (s1, b1) == (s2, b2):
                return
            differ += 1
            if a.keep:
                os.makedirs(a.keep, exist_ok=True)
                for name, data in (("request.json", body), ("old.json", b1), ("new.json", b2)):
                    mode = "w" if isinstance(data, str) else "wb"
                    with open(os.path.join(a.keep, "%d.%s" % (differ, name)), mode) as f:
                        f.write(data)
            if differ <= 5:
                print("differs: %s %s\n  old %d %r\n  new %d %r" %
                      (path, body[:300], s1, b1[:300], s2, b2[:300]))

    try:
        with ThreadPoolExecutor(max_workers=a.jobs) as pool:
            list(pool.map(compare, requests))
    finally:
        old.stop()
        new.stop()
    print("compared %d requests (statuses of the old build: %s), %d differ" %
          (compared, dict(sorted(statuses.items())), differ))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()

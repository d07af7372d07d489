#!/usr/bin/env python3
"""Builds the fuzzer's corpus: processors.jsonl (one {"type", "params"} a line) and payloads.jsonl
(one {"signal", "payload"} a line, the batch as JSON text) beside this script.

    harvest.py CASES_DIR [REQUESTS.jsonl ...]

CASES_DIR is the ready-made cases folder (cases/<type>/<case>/ with config.json, input.json,
signal and perhaps options.json naming an alias under "type"). Each REQUESTS file holds requests
the road tests sent, one {"api": "<endpoint type name>", "body": <request body>} a line; lines
that are no JSON (tests that send broken bodies on purpose) are passed over. The YAML settings
that the system's own processors' config tests decode (string literals that read as a YAML map)
are taken too. Afterwards `fuzz_requests --admit processors.jsonl` marks the configurations
that work alone ("accepted": true), which the requests that change little draw from.
"""
import codecs
import json
import os
import re
import sys
import warnings

import yaml

MAX_PAYLOAD = 16 * 1024
MAX_PARAMS = 8 * 1024

# The processors whose config tests decode YAML settings, by folder.
CONFIG_TESTS = {
    "logtypedetectionprocessor": "log_type_detection", "lookupprocessor": "lookup",
    "maskprocessor": "mask", "metricextractprocessor": "metricextract",
    "metricstatsprocessor": "metricstats", "randomfailureprocessor": "randomfailure",
    "removeemptyvaluesprocessor": "removeemptyvalues", "samplingprocessor": "sampling",
    "threatenrichmentprocessor": "threat_enrichment",
    "throughputmeasurementprocessor": "throughputmeasurement",
}


def compact(v):
    return json.dumps(v, separators=(",", ":"), ensure_ascii=False)


def main():
    warnings.simplefilter("ignore", DeprecationWarning)  # escapes in the C++ literals
    here = os.path.dirname(os.path.abspath(__file__))
    processors, payloads = set(), set()

    def add_processor(p):
        if not isinstance(p, dict) or not isinstance(p.get("type"), str):
            return
        entry = {"type": p["type"]}
        if "params" in p:
            entry["params"] = p["params"]
        text = compact(entry)
        if len(text) <= MAX_PARAMS:
            processors.add(text)

    def add_payload(signal, text):
        if len(text) <= MAX_PAYLOAD:
            payloads.add(compact({"signal": signal, "payload": text}))

    cases = sys.argv[1]
    for typ in sorted(os.listdir(cases)):
        for case in sorted(os.listdir(os.path.join(cases, typ))):
            d = os.path.join(cases, typ, case)
            opts = {}
            if os.path.exists(os.path.join(d, "options.json")):
                opts = json.load(open(os.path.join(d, "options.json")))
            if os.path.exists(os.path.join(d, "config.json")):
                add_processor({"type": opts.get("type", typ),
                               "params": json.load(open(os.path.join(d, "config.json")))})
            if os.path.exists(os.path.join(d, "input.json")):
                signal = open(os.path.join(d, "signal")).read().strip()
                add_payload(signal, compact(json.load(open(os.path.join(d, "input.json")))))

    root = os.path.normpath(os.path.join(here, "..", "..", ".."))
    for folder, typ in CONFIG_TESTS.items():
        source = open(os.path.join(root, "components", "processor", folder, "config_test.cpp")).read()
        for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', source):
            try:
                params = yaml.safe_load(codecs.decode(literal, "unicode_escape"))
            except (yaml.YAMLError, UnicodeDecodeError):
                continue
            if isinstance(params, dict) and params:
                try:
                    add_processor({"type": typ, "params": json.loads(json.dumps(params, default=str))})
                except ValueError:
                    pass

    for dump in sys.argv[2:]:
        for line in open(dump, encoding="utf-8", errors="surrogateescape"):
            try:
                request = json.loads(line)
                body = request["body"]
            except (ValueError, KeyError, TypeError):
                continue
            api = request.get("api", "")
            signal = "logs" if "Logs" in api else "metrics" if "Metrics" in api else "traces"
            if isinstance(body.get("otlp_json_payload"), str):
                add_payload(signal, body["otlp_json_payload"])
            if isinstance(body.get("processors"), list):
                for p in body["processors"]:
                    add_processor(p)

    with open(os.path.join(here, "processors.jsonl"), "w") as out:
        out.writelines(line + "\n" for line in sorted(processors))
    with open(os.path.join(here, "payloads.jsonl"), "w") as out:
        out.writelines(line + "\n" for line in sorted(payloads))
    print(f"{len(processors)} configurations, {len(payloads)} payloads")


if __name__ == "__main__":
    main()

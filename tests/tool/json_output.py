#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The --json output of zorv-pmi-check against its JSON Schema, for a file of
every status: clean, with findings, invalid, not well-formed, empty,
missing, standard input, and an unusable schema.

Usage: json_output.py CHECK_EXE REPORT_SCHEMA CLEAN_SAMPLE
Exits 77 (skipped) when python3-jsonschema is not installed.
"""
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("SKIPPED: python3-jsonschema is not installed")
    sys.exit(77)

check, schema_path, clean = sys.argv[1:4]
schema = json.load(open(schema_path))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

text = open(clean).read()
work = tempfile.mkdtemp()


def sample(name, content):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(content)
    return path


files = {
    "clean": clean,
    "finding": sample("finding.xml", text.replace('<Display_Plane_Normal X="    -1.00000000"',
                                                  '<Display_Plane_Normal X="    -1.50000000"', 1)),
    "invalid": sample("invalid.xml", text.replace('<Dimension_Type Value="Distance"/>',
                                                  '<Dimension_Type Value="Distanse"/>', 1)),
    "not-well-formed": sample("broken.xml", text.replace("</Document>", "")),
    "empty": sample("empty.xml", ""),
    "unreadable": os.path.join(work, "absent.xml"),
}
statuses = {"clean": "checked", "finding": "checked", "invalid": "checked", "not-well-formed": "not-well-formed",
            "empty": "empty", "unreadable": "unreadable"}

runs = [
    ([check, "--json"] + list(files.values()), None),
    ([check, "--json", "-"], clean),
    ([check, "--json", "--schema", os.path.join(work, "no.xsd"), clean], None),
    ([check, "--json", "--max-findings", "0", "--max-errors", "0"] + list(files.values()), None),
]
failed = False
for args, stdin in runs:
    out = subprocess.run(args, stdin=open(stdin) if stdin else subprocess.DEVNULL, capture_output=True, text=True)
    doc = json.loads(out.stdout)
    errors = sorted(validator.iter_errors(doc), key=lambda e: list(e.path))
    for e in errors:
        print("FAIL: %s: %s at %s" % (" ".join(args[1:3]), e.message, "/".join(map(str, e.path))))
        failed = True
    if doc["exitStatus"] != out.returncode:
        print("FAIL: exitStatus %d but the program exited %d" % (doc["exitStatus"], out.returncode))
        failed = True

# Each status appears where it belongs.
doc = json.loads(subprocess.run(runs[0][0], capture_output=True, text=True).stdout)
for (name, _), report in zip(files.items(), doc["files"]):
    if report["status"] != statuses[name]:
        print("FAIL: %s has status %s, not %s" % (name, report["status"], statuses[name]))
        failed = True
invalid = doc["files"][2]
if not invalid["errors"] or invalid["errors"][0]["line"] < 1 or "Distanse" not in invalid["errors"][0]["message"]:
    print("FAIL: the invalid file's error: %s" % invalid["errors"])
    failed = True

sys.exit(1 if failed else 0)

#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Times zorv-pmi-check with and without --report on generated files, and
prints for each the times, their ratio, the peak memory of each run and the
size of the report against the file's, as a Markdown table (medians of the
paired turns, the ratio with its p25-p75).

The files: one text with 49,000 leaders and 64 captures; 20,000 texts and 64
captures; 20,000 texts with long values and 6 leaders each, and 64 captures
(every bound of the pictures reached); the sample part's annotations
repeated to about 100 MB, with 64 captures (made by big_pmi_file.py).

Usage: tool_report.py CHECK_EXE SAMPLE_PART_XML [--turns N] [--work DIR]
"""
import argparse
import itertools
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))


def c(element, x, y, z):
    return '<%s X="%15.8f" Y="%15.8f" Z="%15.8f"/>\n' % (element, x, y, z)


def text(i, leaders, value=None):
    out = ('<Text_Annotation><Text Value="%s"/>\n<Display_Information>\n' % (value or "t%d" % i) +
           c("Display_Point", i, 0, 0) + c("Display_Plane_Normal", 0, 0, 1) + c("Primary_Direction", 1, 0, 0))
    for leader in range(leaders):
        out += c("Leader_Head_Point", i, 1, leader % 1000) + c("Leader_Tail_Point", i, 0, 0)
    return out + "</Display_Information></Text_Annotation>\n"


def captures(n):
    return "".join('<Capture Name="V%d"><CameraProperties><Name Value="NULL"/><Type Value="Orthographic"/>'
                   '<ViewAngle Value="0.000000"/><Zoom Value="1.000000"/>\n' % i + c("Origin", 0, 0, 100) +
                   c("TargetPosition", 0, 0, 0) + c("ViewDirection", 0, 0, -1) +
                   c("ViewDirectionNormal", 0, 1, 0) + "</CameraProperties></Capture>\n" for i in range(n))


def write(path, parts):
    with open(path, "w", encoding="utf-8") as f:
        f.write("<Document>\n")
        for p in parts:
            f.write(p)  # parts may be a generator: nothing is held whole
        f.write("</Document>\n")
    return path


def files(work, sample):
    made = []
    made.append(write(os.path.join(work, "leaders.xml"), [text(0, 49000), captures(64)]))
    made.append(write(os.path.join(work, "texts.xml"),
                      itertools.chain((text(i, 0) for i in range(20000)), [captures(64)])))
    long_value = ("&amp;&quot;&lt;" * 40)[:600]
    made.append(write(os.path.join(work, "bounds.xml"),
                      itertools.chain((text(i, 6, long_value) for i in range(20000)), [captures(64)])))
    # The sample's captures, repeated to 64, after its annotations.
    source = open(sample, encoding="utf-8").read()
    head, body = source.split("<Document>", 1)
    body = body.rsplit("</Document>", 1)[0]
    at = body.find("<Capture")
    blocks = re.findall(r"\n  <Capture[ >].*?\n  </Capture>", body[at:], flags=re.S)
    source64 = os.path.join(work, "sample64.xml")
    with open(source64, "w", encoding="utf-8") as f:
        f.write(head + "<Document>" + body[:at] + "".join(blocks[i % len(blocks)] for i in range(64)) +
                "\n</Document>\n")
    big = os.path.join(work, "big.xml")
    subprocess.run([sys.executable, os.path.join(here, "big_pmi_file.py"), source64, "106000", big], check=True,
                   stdout=subprocess.DEVNULL)
    made.append(big)
    return made


def run(args):
    """Seconds and peak resident memory (MiB) of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        sys.exit("%s exited %d" % (" ".join(args), code))
    return seconds, usage.ru_maxrss / 1024


def size(directory):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, names in os.walk(directory) for f in names)


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--generate":
        # In a process of its own: a child's peak memory, as wait4 gives it,
        # starts from what its parent held when it forked.
        print("\n".join(files(sys.argv[2], sys.argv[3])))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("check")
    parser.add_argument("sample")
    parser.add_argument("--turns", type=int, default=3)
    parser.add_argument("--work")
    a = parser.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="zorv-tool-report-")
    os.makedirs(work, exist_ok=True)
    generated = subprocess.run([sys.executable, os.path.abspath(__file__), "--generate", work, a.sample], check=True,
                               stdout=subprocess.PIPE, text=True).stdout.split()
    print("| file | MB | without --report (s) | with (s) | ratio (p25-p75) | peak MiB without | with | "
          "report MB | report / file |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for path in generated:
        report = os.path.join(work, "report")
        plain, with_report, ratios, peak_plain, peak_report = [], [], [], [], []
        written = 0
        for _ in range(a.turns):
            s, m = run([a.check, "--quiet", path])
            plain.append(s)
            peak_plain.append(m)
            shutil.rmtree(report, ignore_errors=True)
            s, m = run([a.check, "--quiet", "--report", report, path])
            with_report.append(s)
            peak_report.append(m)
            ratios.append(with_report[-1] / plain[-1])
            written = size(report)
        shutil.rmtree(report, ignore_errors=True)
        low, high = quartiles(ratios)
        input_bytes = os.path.getsize(path)
        print("| %s | %.1f | %.2f | %.2f | %.2f (%.2f-%.2f) | %.0f | %.0f | %.1f | %.2f |" %
              (os.path.basename(path), input_bytes / 1e6, statistics.median(plain), statistics.median(with_report),
               statistics.median(ratios), low, high, max(peak_plain), max(peak_report), written / 1e6,
               written / input_bytes))
        sys.stdout.flush()
    if not a.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()

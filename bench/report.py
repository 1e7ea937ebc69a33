#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes bench/RESULTS.md and bench/results.svg from the files of one run of
bench/run.sh. Python 3 standard library only; callgrind_annotate (shipped with
valgrind) gives the function breakdown."""

import argparse
import datetime
import glob
import json
import math
import os
import platform
import re
import subprocess

SERIES = [  # benchmark name, label, colour
    ("writer", "(a) ZORVMiXMLWriter", "#1f77b4"),
    ("bare_dom", "(b) bare DOM calls", "#ff7f0e"),
    ("save", "(c) Save", "#2ca02c"),
    ("bare_serializer", "bare DOMLSSerializer", "#d62728"),
    ("bare_serializer_fsync", "bare DOMLSSerializer + fsync", "#9467bd"),
    ("floor_fsync", "floor: one walk, write(2) + fsync", "#8c564b"),
    ("pugixml_fsync", "pugixml save_file + fsync", "#e377c2"),
]

# What Save is held against, taking turns with it: counter suffix, label.
SAVE_RIVALS = [
    ("bare_serializer", "bare serializer"),
    ("bare_serializer_fsync", "bare serializer + fsync"),
    ("floor_fsync", "floor + fsync"),
    ("pugixml_fsync", "pugixml + fsync"),
]


def parse_name(name):
    """'writer/1000/manual_time_median' -> ('writer', 1000, 'median')."""
    parts = name.split("/")
    base, size = parts[0], int(parts[1])
    last = parts[-1]
    aggregate = last.split("_")[-1] if last.startswith("manual_time_") else None
    return base, size, aggregate


class Run:
    def __init__(self, directory):
        self.dir = directory
        self.median = {}  # (base, n) -> median row
        self.pairs = {}  # (base, n) -> row
        self.context = {}
        self.maxrss = {}  # (group, n) -> KiB
        single = {}  # (base, n) -> repetitions, for runs without aggregates (one repetition)
        for path in sorted(glob.glob(os.path.join(directory, "*_*.json"))):
            if path.endswith(".stats.json"):
                continue
            with open(path) as f:
                doc = json.load(f)
            self.context.update(doc.get("context", {}))
            for row in doc.get("benchmarks", []):
                base, n, aggregate = parse_name(row["name"])
                if base.startswith("pair_"):
                    key = (base + ("_fixed" if os.path.basename(path) == "save_fixed.json" else ""), n)
                    self.pairs[key] = row
                elif aggregate == "median":
                    self.median[(base, n)] = row
                elif aggregate is None:
                    single.setdefault((base, n), []).append(row)
        for key, rows in single.items():
            if key not in self.median:
                rows = sorted(rows, key=lambda r: r["ns_per_ann"])
                self.median[key] = rows[len(rows) // 2]
        for path in glob.glob(os.path.join(directory, "*.stats.json")):
            group, n = os.path.basename(path)[: -len(".stats.json")].split("_")
            with open(path) as f:
                self.maxrss[(group, int(n))] = json.load(f)["maxrss_kib"]
        self.sizes = sorted({n for (_, n) in self.median})

    def ns(self, base, n):
        row = self.median.get((base, n))
        return row["ns_per_ann"] if row else None

    def counter(self, base, n, name):
        row = self.median.get((base, n))
        return row.get(name) if row else None


def callgrind_total(path):
    with open(path) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError("no total in " + path)


def callgrind_functions(path, inclusive):
    """[(instructions, function)] from callgrind_annotate, largest first."""
    try:
        text = subprocess.run(
            ["callgrind_annotate", "--inclusive=" + ("yes" if inclusive else "no"), path],
            capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return []
    rows = []
    for line in text.splitlines():
        m = re.match(r"^\s*([\d,]+)\s+\([\s\d.]+%\)\s+(.*)$", line)
        if m and "PROGRAM TOTALS" not in line:
            function = m.group(2)
            function = re.sub(r"^[^:]*:", "", function, count=1)  # drop the file
            function = re.sub(r"\s*\[[^\]]*\]$", "", function)  # drop the object
            rows.append((int(m.group(1).replace(",", "")), function))
    return rows


def short(function):
    """A readable function name: no namespaces, no parameter lists."""
    f = re.sub(r"\(.*", "", function)
    f = f.replace("xercesc_3_2::", "").replace("__cxxabiv1::", "").replace("zorv::detail::", "")
    return f


def fmt(v, digits=0):
    if v is None:
        return "–"
    return f"{v:,.{digits}f}"


def ratio(v):
    return "–" if v is None else f"{v:.3f}"


def verdict(ok):
    return "met" if ok else "**missed**"


def spread(row, name):
    """'0.191 (0.168–0.212)': the median of the per-turn ratios and their p25–p75."""
    if not row or row.get(name) is None:
        return "–"
    lo, hi = row.get(name + "_p25"), row.get(name + "_p75")
    if lo is None or hi is None:
        return f"{row[name]:.3f}"
    return f"{row[name]:.3f} ({lo:.3f}–{hi:.3f})"


def load_summary(directory):
    """The machine's load during the timed runs, from run.sh's samples: the
    1-minute load averages and the share of all CPUs' time that was busy."""
    loads = []
    path = os.path.join(directory, "load.txt")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split()
                if parts:
                    try:
                        loads.append(float(parts[0]))
                    except ValueError:
                        pass
    busy = None
    stat = os.path.join(directory, "cpu.txt")
    if os.path.exists(stat):
        with open(stat) as f:
            rows = [[int(v) for v in line.split()[1:]] for line in f if line.startswith("cpu ")]
        if len(rows) >= 2:
            a, b = rows[0], rows[-1]
            total = sum(b) - sum(a)
            idle = (b[3] + b[4]) - (a[3] + a[4])
            busy = (total - idle) / total if total > 0 else None
    return loads, busy


def pugixml_version():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libpugixml-dev"],
                             capture_output=True, text=True).stdout.strip()
        return out or None
    except OSError:
        return None


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    cores = os.cpu_count()
    compiler = ""
    try:
        compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        pass
    return cores, model, platform.release(), compiler


def svg_plot(run, path):
    width, height = 720, 440
    left, right, top, bottom = 80, 250, 30, 60
    points = {}
    for base, _, _ in SERIES:
        points[base] = [(n, run.ns(base, n)) for n in run.sizes if run.ns(base, n) is not None]
    ymax = max([v for s in points.values() for _, v in s] + [1.0])
    step = 10 ** math.floor(math.log10(ymax))
    for m in (1, 2, 5, 10):
        if ymax / (m * step) <= 6:
            step *= m
            break
    ytop = step * math.ceil(ymax / step)
    xs = [math.log10(n) for n in run.sizes]
    xmin, xmax = min(xs), max(xs)
    if xmin == xmax:
        xmin, xmax = xmin - 0.5, xmax + 0.5

    def X(n):
        return left + (math.log10(n) - xmin) / (xmax - xmin) * (width - left - right)

    def Y(v):
        return top + (1 - v / ytop) * (height - top - bottom)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{left}" y="18" font-size="14">Time per annotation against document size</text>']
    y = 0.0
    while y <= ytop + 1e-9:
        out.append(f'<line x1="{left}" y1="{Y(y):.1f}" x2="{width - right}" y2="{Y(y):.1f}" stroke="#ddd"/>')
        out.append(f'<text x="{left - 6}" y="{Y(y) + 4:.1f}" text-anchor="end">{y / 1000:g}</text>')
        y += step
    for n in run.sizes:
        out.append(f'<line x1="{X(n):.1f}" y1="{top}" x2="{X(n):.1f}" y2="{height - bottom}" stroke="#eee"/>')
        out.append(f'<text x="{X(n):.1f}" y="{height - bottom + 16}" text-anchor="middle">{n:,}</text>')
    out.append(f'<text x="{(left + width - right) / 2:.0f}" y="{height - 18}" text-anchor="middle">'
               f'annotations (log scale)</text>')
    out.append(f'<text x="18" y="{(top + height - bottom) / 2:.0f}" text-anchor="middle" '
               f'transform="rotate(-90 18 {(top + height - bottom) / 2:.0f})">microseconds per annotation</text>')
    out.append(f'<rect x="{left}" y="{top}" width="{width - left - right}" height="{height - top - bottom}" '
               f'fill="none" stroke="#888"/>')
    for i, (base, label, colour) in enumerate(SERIES):
        pts = points[base]
        if not pts:
            continue
        path_d = " ".join(f"{'M' if k == 0 else 'L'}{X(n):.1f},{Y(v):.1f}" for k, (n, v) in enumerate(pts))
        out.append(f'<path d="{path_d}" fill="none" stroke="{colour}" stroke-width="2"/>')
        for n, v in pts:
            out.append(f'<circle cx="{X(n):.1f}" cy="{Y(v):.1f}" r="3.5" fill="{colour}"/>')
        ly = top + 10 + 20 * i
        out.append(f'<line x1="{width - right + 15}" y1="{ly}" x2="{width - right + 40}" y2="{ly}" '
                   f'stroke="{colour}" stroke-width="2"/>')
        out.append(f'<text x="{width - right + 46}" y="{ly + 4}">{label}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--results", required=True)
    ap.add_argument("--command", required=True)
    ap.add_argument("--million", default="0")
    ap.add_argument("--markdown", required=True)
    ap.add_argument("--svg", required=True)
    args = ap.parse_args()

    run = Run(args.results)
    sizes = run.sizes
    cores, model, kernel, compiler = machine()
    ctx = run.context
    loads, busy = load_summary(args.results)
    md = []
    w = md.append

    def pair(base, n):
        return run.pairs.get((base, n), {})

    has_pugixml = any(pair("pair_save", n).get("ratio_save_pugixml_fsync") is not None for n in sizes)
    rivals = [(k, label) for k, label in SAVE_RIVALS if k != "pugixml_fsync" or has_pugixml]

    w("# Benchmark results")
    w("")
    pugi = pugixml_version()
    w(f"Produced by `{args.command}` on {datetime.date.today().isoformat()}: {cores} cores ({model}), "
      f"Linux {kernel}, {compiler}, Release build, Xerces-C++ {ctx.get('xerces', '?')}"
      + (f", pugixml {pugi}" if pugi and has_pugixml else "") + ". This file is rewritten by each run, "
      "from what that run measured only.")
    w("")
    if loads:
        srt = sorted(loads)
        load_text = (f"the 1-minute load average, sampled every 5 s during the timed runs, was "
                     f"{srt[0]:.1f}–{srt[-1]:.1f} (median {srt[len(srt) // 2]:.1f}) on {cores} cores")
        if busy is not None:
            load_text += f", and {busy:.0%} of all the CPUs' time was busy (this run's own process included)"
    else:
        load_text = "its load was not sampled"
    w(f"The machine was shared with other work while this ran: {load_text}. The timed runs are pinned to one "
      "CPU. Absolute times therefore drift by tens of percent between seconds and are this machine's under "
      "this load, not the library's: the claims are the ratios. Those are taken from runs in which the "
      "contenders take turns in an order drawn at random each turn (`pair_build`, `pair_save`), each turn timed "
      "alone: every ratio is the median of the per-turn ratios, with their 25th–75th percentiles beside it "
      "in parentheses. Instruction counts come from callgrind, which does not drift.")
    w("")

    # --- workload
    w("## Workload")
    w("")
    w("The proportions of the sample part (`examples/sample_part.cpp`), in cycles of 27: "
      + ctx.get("mix", "") + ". Inputs come from pools of 509 records per kind, "
      f"made before timing; scale factor {float(ctx.get('scale_factor', '0')):g}.")
    w("")
    w("| annotations | elements per annotation | bytes per annotation in the file | byte and allocation check |")
    w("|---:|---:|---:|---|")
    for n in sizes:
        w(f"| {n:,} | {float(ctx.get(f'elements_per_annotation_{n}', 'nan')):.2f} | "
          f"{float(ctx.get(f'bytes_per_annotation_{n}', 'nan')):.1f} | {ctx.get(f'check_{n}', 'not run')} |")
    w("")
    diffs = [(n, ctx.get(f"pugixml_difference_{n}"), ctx.get(f"pugixml_bytes_{n}")) for n in sizes]
    diffs = [d for d in diffs if d[1]]
    w("Before any timing, every size is checked: (a) saved with `Save`, (b) saved with the bare serializer, "
      "(a) saved with the bare serializer and (a) written by the floor are the same bytes, and (a) makes "
      "exactly as many heap allocations as (b); the run stops otherwise."
      + (" pugixml's file of the same tree is checked too: rewritten in the known ways, `Save`'s file must "
         "become pugixml's byte for byte, and the run stops otherwise. What differs, counted:" if diffs else ""))
    if diffs:
        w("")
        w("| annotations | pugixml's bytes | how they differ from `Save`'s |")
        w("|---:|---:|---|")
        for n, text, nbytes in diffs:
            w(f"| {n:,} | {fmt(float(nbytes) if nbytes else None)} | {text} |")
    w("")

    # --- figures used by the targets
    pair_ratio = {n: pair("pair_build", n).get("ratio_writer_bare_dom") for n in sizes}
    ir = {}
    for mode in ("writer", "bare", "save", "bare_serializer", "floor", "pugixml"):
        p = os.path.join(args.results, f"callgrind.{mode}.out")
        ir[mode] = callgrind_total(p) if os.path.exists(p) else None
    ir_ratio = ir["writer"] / ir["bare"] if ir["writer"] and ir["bare"] else None
    own_allocs = {}
    for n in sizes:
        a, b = run.counter("writer", n, "allocs_per_iter"), run.counter("bare_dom", n, "allocs_per_iter")
        own_allocs[n] = None if a is None or b is None else a - b
    fixed = run.pairs.get(("pair_save_fixed", 1), {})

    def scaling(base, big):
        a, b = run.ns(base, big), run.ns(base, 10000)
        return a / b if a and b else None

    def user_scaling(base, big):
        """The same without the kernel's time (page faults): what the process itself does."""
        a, b = run.ns(base, big), run.ns(base, 10000)
        ka, kb = run.counter(base, big, "kernel_ns_per_ann"), run.counter(base, 10000, "kernel_ns_per_ann")
        if not (a and b) or ka is None or kb is None:
            return None
        return (a - ka) / (b - kb)

    # --- targets
    w("## Targets")
    w("")
    w("| target | measured: median (p25–p75) | verdict |")
    w("|---|---|---|")
    if pair_ratio and all(v is not None for v in pair_ratio.values()):
        text = ", ".join(f"{n:,}: {spread(pair('pair_build', n), 'ratio_writer_bare_dom')}" for n in sizes)
        w(f"| (a)/(b) time ≤ 1.10 at every size | {text} | {verdict(all(v <= 1.10 for v in pair_ratio.values()))} |")
    if ir_ratio is not None:
        w(f"| (a)/(b) instructions ≤ 1.05 at 1,000 (callgrind) | {ir_ratio:.4f} "
          f"({fmt(ir['writer'])} / {fmt(ir['bare'])}) | {verdict(ir_ratio <= 1.05)} |")
    if own_allocs and all(v is not None for v in own_allocs.values()):
        text = ", ".join(f"{n:,}: {own_allocs[n]:g}" for n in sizes)
        w(f"| no heap allocation of the writer's own, (a) − (b) per build | {text} | "
          f"{verdict(all(v == 0 for v in own_allocs.values()))} |")
    # The save's targets, at 10,000 and 100,000 annotations: against Xerces'
    # serializer with an fsync of the same bytes, against the floor and
    # against pugixml, each with its fsync; in instructions at 1,000.
    save_sizes = [n for n in (10000, 100000) if n in sizes]
    for key, label, limit in (("bare_serializer_fsync", "(bare serializer + fsync)", 0.25),
                              ("floor_fsync", "(floor + fsync)", 1.0),
                              ("pugixml_fsync", "(pugixml `save_file` + fsync)", 0.85)):
        name = "ratio_save_" + key
        values = {n: pair("pair_save", n).get(name) for n in save_sizes}
        if not values or any(v is None for v in values.values()):
            if key == "pugixml_fsync":
                w(f"| `Save` ≤ {limit:.2f} × {label} at 10,000 and 100,000 | not run: pugixml not installed "
                  "(libpugixml-dev) | – |")
            continue
        text = ", ".join(f"{n:,}: {spread(pair('pair_save', n), name)}" for n in save_sizes)
        ok = all(v <= limit for v in values.values())
        note = "" if ok else " at " + ", ".join(f"{n:,}" for n in save_sizes if values[n] > limit)
        w(f"| `Save` ≤ {limit:.2f} × {label} at 10,000 and 100,000 | {text} | {verdict(ok)}{note} |")
    if ir["save"] and ir["bare_serializer"]:
        r = ir["save"] / ir["bare_serializer"]
        w(f"| `Save` instructions ≤ 0.08 × bare serializer at 1,000 (callgrind) | {r:.4f} "
          f"({fmt(ir['save'])} / {fmt(ir['bare_serializer'])}) | {verdict(r <= 0.08)} |")
    save_allocs = {n: run.counter("save", n, "allocs_per_iter") for n in sizes}
    save_peak = {n: run.counter("save", n, "peak_B_per_ann") for n in sizes}
    if save_allocs and all(v is not None for v in save_allocs.values()):
        peaks = {n: save_peak[n] * n for n in sizes if save_peak.get(n) is not None}
        text = "heap allocations per save " + ", ".join(f"{n:,}: {save_allocs[n]:g}" for n in sizes)
        if peaks:
            text += "; peak heap bytes per save " + ", ".join(f"{n:,}: {fmt(peaks[n])}" for n in sizes if n in peaks)
        same = len(set(save_allocs.values())) == 1
        flat = not peaks or max(peaks.values()) <= 1.05 * min(peaks.values())
        w(f"| bounded memory: the same heap allocations and peak heap per save at every size | {text} | "
          f"{verdict(same and flat)} |")
        most = max(save_allocs.values())
        w(f"| ≤ 7 heap allocations per save | {most:g} | {verdict(most <= 7)} |")
    for big in [n for n in sizes if n > 10000]:
        a, b = scaling("writer", big), scaling("bare_dom", big)
        if a is not None:
            ua, ub = user_scaling("writer", big), user_scaling("bare_dom", big)
            note = ""
            if a > 1.25 and ua is not None and ua <= 1.25:
                note = (f" by {a - 1.25:.3f}: the kernel's page faults for {big:,} annotations' fresh heap; without "
                        f"the kernel's time (a) {ua:.3f}, (b) {ub:.3f}, see [Time per annotation against size]"
                        "(#time-per-annotation-against-size)")
            elif a > 1.25:
                turns = pair("pair_build", big).get("ratio_writer_bare_dom")
                note = (f" by {a - 1.25:.3f}, without the kernel's time too ((a) {ua:.3f}, (b) {ub:.3f}); these times "
                        "come from benchmarks run one after the other, not taking turns"
                        + (f"; taking turns, (a)/(b) at {big:,} is {turns:.3f}" if turns is not None else ""))
            w(f"| time per annotation at {big:,} ≤ 1.25 × that at 10,000 | (a) {a:.3f}, (b) {b:.3f} | "
              f"{verdict(a <= 1.25)}{note} |")
    if args.million != "1":
        w("| time per annotation at 1,000,000 ≤ 1.25 × that at 10,000 | not run: `bash bench/run.sh --million` | – |")
    w("")

    # --- build table
    w("## Building the document: (a) writer and (b) bare DOM")
    w("")
    w("| annotations | (a) µs per annotation, this machine | (b) µs per annotation, this machine | "
      "(a)/(b) taking turns | turns | heap allocations per annotation (a) / (b) | (a) − (b) per build | "
      "peak heap bytes per annotation (a) / (b) | peak RSS of the process |")
    w("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n in sizes:
        pr = pair("pair_build", n)
        w(f"| {n:,} | {fmt((run.ns('writer', n) or 0) / 1000, 2)} | {fmt((run.ns('bare_dom', n) or 0) / 1000, 2)} | "
          f"{spread(pr, 'ratio_writer_bare_dom')} | {fmt(pr.get('turns'))} | "
          f"{fmt(run.counter('writer', n, 'allocs_per_ann'), 4)} / {fmt(run.counter('bare_dom', n, 'allocs_per_ann'), 4)} | "
          f"{fmt(own_allocs.get(n))} | {fmt(run.counter('writer', n, 'peak_B_per_ann'))} / "
          f"{fmt(run.counter('bare_dom', n, 'peak_B_per_ann'))} | "
          f"{fmt((run.maxrss.get(('build', n)) or 0) / 1024)} MiB |")
    w("")
    per_alloc = [1 / run.counter("writer", n, "allocs_per_ann") for n in sizes
                 if run.counter("writer", n, "allocs_per_ann")]
    w("Heap allocations are counted by a replaced global `operator new` in the benchmark program, which "
      "Xerces' memory manager also goes through; the DOM takes its nodes from large blocks of the "
      "document's own heap"
      + (f", so that a build calls it once per {min(per_alloc):.0f}–{max(per_alloc):.0f} annotations" if per_alloc
         else "")
      + ". The peak is the highest number of live heap bytes during the build above those live before it "
      "(usable sizes, without malloc's own overhead); the peak RSS is that of the whole benchmark process for "
      "the size, which holds one document at a time.")
    w("")

    # --- save
    w("## Saving")
    w("")
    w("Each contender, taking turns with the others in random order, saves the same document: `Save`; "
      "Xerces' `DOMLSSerializer` (pretty print, `LocalFileFormatTarget`) without and with an fsync of the "
      "file; the floor, one recursive walk that reads every element's name and each attribute's name and "
      "text child, encodes each name once (a cache by the name's address), writes the bytes `Save` writes "
      "with write(2) from a 256 KiB buffer and fsyncs the file (`bench/Floor.cpp`)"
      + ("; and pugixml's `save_file` of a copy of the tree made before timing, node for node with the "
         "attributes in Xerces' order, then an fsync (`bench/Pugi.cpp`)" if has_pugixml else "")
      + ".")
    w("")
    w("| annotations | turns | " + " | ".join(f"`Save` / {label}" for _, label in rivals) + " |")
    w("|---:|---:|" + "---:|" * len(rivals))
    for n in sizes:
        pr = pair("pair_save", n)
        w(f"| {n:,} | {fmt(pr.get('turns'))} | "
          + " | ".join(spread(pr, "ratio_save_" + k) for k, _ in rivals) + " |")
    w("")
    w("This floor walks a DOM to make its bytes, as `Save` does, so `Save` can beat it; the byte floor, the "
      "final bytes written from memory and synced, is beside the typed save at the end of this file. On noise: "
      "the 25th–75th percentiles in parentheses are the spread of this run's turns; between runs on this "
      "shared machine a median moves by more than that (the load changes from run to run), so a ratio "
      "counts as met or missed with some margin only where its whole p25–p75 lies on one side of the target.")
    w("")
    w("Medians of each contender's time per annotation in those turns, in µs of this machine under the load "
      "above:")
    w("")
    contenders = [("save", "`Save`")] + rivals
    w("| annotations | " + " | ".join(label for _, label in contenders) + " |")
    w("|---:|" + "---:|" * len(contenders))
    for n in sizes:
        pr = pair("pair_save", n)
        w(f"| {n:,} | " + " | ".join(fmt((pr.get(k + "_ns_per_ann") or 0) / 1000 if pr.get(k + "_ns_per_ann")
                                          is not None else None, 2) for k, _ in contenders) + " |")
    w("")
    w("| annotations | heap allocations per save (`Save` / bare serializer) | peak heap bytes per save "
      "(`Save` / bare serializer) |")
    w("|---:|---:|---:|")
    for n in sizes:
        sp, bp = run.counter("save", n, "peak_B_per_ann"), run.counter("bare_serializer", n, "peak_B_per_ann")
        w(f"| {n:,} | {fmt(run.counter('save', n, 'allocs_per_iter'))} / "
          f"{fmt(run.counter('bare_serializer', n, 'allocs_per_iter'))} | "
          f"{fmt(None if sp is None else sp * n)} / {fmt(None if bp is None else bp * n)} |")
    w("")
    if fixed:
        parts = [f"`Save` {fixed.get('save_ns_per_ann', 0) / 1e6:.2f} ms"]
        for k, label in rivals:
            if fixed.get(k + "_ns_per_ann") is not None:
                parts.append(f"{label} {fixed[k + '_ns_per_ann'] / 1e6:.2f} ms")
        w(f"Fixed cost, measured on a one-annotation document over {fmt(fixed.get('turns'))} turns (medians, "
          "this machine): " + ", ".join(parts) + ". `Save` writes a temporary file beside the target, checks "
          "every write, fsyncs the file, renames it over the target and fsyncs the directory; the others "
          "write the target in place.")
        w("")

    # --- save instructions
    if ir["save"] and ir["bare_serializer"]:
        w("Instructions for saving 1,000 annotations (callgrind, which counts the instructions of the process "
          "only: the kernel's work in write(2), fsync and the rest is in none of them):")
        w("")
        w("| | instructions | against `Save` |")
        w("|---|---:|---:|")
        for mode, label in (("save", "`Save`"), ("bare_serializer", "bare serializer"), ("floor", "floor"),
                            ("pugixml", "pugixml `save_file`")):
            if ir.get(mode):
                w(f"| {label} | {fmt(ir[mode])} | {ir[mode] / ir['save']:.3f} |")
        w("")
        rows = callgrind_functions(os.path.join(args.results, "callgrind.save.out"), inclusive=True)
        depth_share = None
        for v, f in rows:
            if short(f) == "documentDepth":
                depth_share = v / ir["save"]
        serializer_share = None
        for v, f in rows:
            if short(f) == "writePrettyXml":
                serializer_share = v / ir["save"]
        walks = ("`Save` walks the DOM twice: first to measure its depth (`documentDepth`, "
                 f"{depth_share:.1%} of its instructions), then to write it"
                 if depth_share is not None and depth_share >= 0.001 else
                 "`Save` walks the DOM once, measuring the depth as it writes (callgrind finds no separate "
                 "depth walk in it)")
        w(walks + (f"; the library's own serializer (`writePrettyXml`) takes {serializer_share:.1%} of its "
                   "instructions." if serializer_share is not None else "."))
        w("")
    w("`Save` writes the documents of elements and plain attributes through the library's own serializer, "
      "which writes UTF-8 into a 256 KiB buffer handed to the file in chunks and checks each node as it "
      "goes; at the first node it cannot write exactly (text, comments, CDATA, processing instructions, "
      "namespaces, entity references; a declaration other than the default is seen before the walk) it "
      "stops, the temporary file is emptied and Xerces' serializer writes the document as before. Both give "
      "the same bytes, which the check before timing confirms at every size. `Save`'s time includes what "
      "the bare serializer and the floor do not do: the temporary file, the checked writes, the rename and "
      "the fsync of the directory; the disk writing of its file starts every megabyte (`sync_file_range`), "
      "before its fsync. fsync is required and stays.")
    w("")

    # --- scaling
    w("## Time per annotation against size")
    w("")
    w("![time per annotation](results.svg)")
    w("")
    big = [n for n in sizes if n > 10000 and scaling("writer", n) is not None]
    if big:
        faults = [run.counter(b, n, "faults_per_ann") for b in ("writer", "bare_dom") for n in sizes]
        faults = [f for f in faults if f is not None]
        w("Against 10,000 annotations, time per annotation is "
          + "; ".join(f"×{scaling('writer', n):.2f} for (a) and ×{scaling('bare_dom', n):.2f} for (b) at {n:,}"
                      for n in big)
          + ". Nothing in the writer grows with the document (appending is constant time, the inputs come from "
            "fixed pools); what grows is the DOM's heap, "
          + ", ".join(f"{(run.maxrss.get(('build', n)) or 0) / 1024:,.0f} MiB at {n:,}" for n in big)
          + ". Each build takes its heap afresh from the kernel (the previous document's blocks went back to "
            "it)"
          + (f": {min(faults):.1f}–{max(faults):.1f} page faults per annotation at every size" if faults else "")
          + ", whose kernel time per annotation is not the same at every size. Kernel time per annotation of (a): "
          + ", ".join(f"{(run.counter('writer', n, 'kernel_ns_per_ann') or 0) / 1000:.2f} µs at {n:,}"
                      for n in [10000] + big)
          + "; of (b): "
          + ", ".join(f"{(run.counter('bare_dom', n, 'kernel_ns_per_ann') or 0) / 1000:.2f} µs at {n:,}"
                      for n in [10000] + big)
          + ". Without it, time per annotation against 10,000 is "
          + "; ".join(f"×{user_scaling('writer', n):.2f} for (a) and ×{user_scaling('bare_dom', n):.2f} for (b) "
                      f"at {n:,}" for n in big if user_scaling("writer", n) is not None)
          + ".")
        w("")
    w("Google Benchmark's medians over interleaved repetitions, µs per annotation of this machine under the "
      "load above:")
    w("")
    head_row = "| | " + " | ".join(f"{n:,}" for n in sizes) + " |"
    w(head_row)
    w("|---|" + "---:|" * len(sizes))
    for base, label, _ in SERIES:
        if all(run.ns(base, n) is None for n in sizes):
            continue
        w(f"| {label}, µs | " + " | ".join(fmt((run.ns(base, n) or 0) / 1000 if run.ns(base, n) is not None
                                                 else None, 2) for n in sizes) + " |")
    w("")

    # --- callgrind
    w("## Instructions of building (callgrind, 1,000 annotations)")
    w("")
    if ir["writer"] and ir["bare"]:
        fw = callgrind_functions(os.path.join(args.results, "callgrind.writer.out"), inclusive=True)
        fb = callgrind_functions(os.path.join(args.results, "callgrind.bare.out"), inclusive=True)

        def share(rows, total, name):
            for v, f in rows:
                if short(f) == name:
                    return v / total
            return None

        w("| | instructions | per annotation | in `__dynamic_cast` |")
        w("|---|---:|---:|---:|")
        for mode, label, rows in (("writer", "(a) writer", fw), ("bare", "(b) bare DOM", fb)):
            dc = share(rows, ir[mode], "__dynamic_cast")
            w(f"| {label} | {fmt(ir[mode])} | {fmt(ir[mode] / 1000)} | {'–' if dc is None else f'{dc:.1%}'} |")
        w(f"| (a)/(b) | {ir_ratio:.4f} | | |")
        w("")
        merged = {}
        for v, f in callgrind_functions(os.path.join(args.results, "callgrind.writer.out"), inclusive=False):
            name = re.sub(r"'\d+$", "", short(f))  # callgrind marks recursion levels as 'N
            merged[name] = merged.get(name, 0) + v
        excl = sorted(((v, f) for f, v in merged.items()), reverse=True)
        if excl:
            w("Where (a)'s instructions go (exclusive cost, largest first):")
            w("")
            w("| function | share |")
            w("|---|---:|")
            for v, f in excl[:10]:
                w(f"| `{f}` | {v / ir['writer']:.1%} |")
            w("")
        w("Counted with `valgrind --tool=callgrind --toggle-collect=zbench_measured_build bench_callgrind "
          "writer|bare 1000`, after an uncounted warm-up build of 200 annotations in the same process; the "
          "saves with `--toggle-collect=zbench_measured_save bench_callgrind save|bare_serializer|floor|pugixml "
          "1000`, after an uncounted warm-up save.")
        w("")

    # --- levers
    lever_list = os.path.join(args.results, "levers.list")
    if os.path.exists(lever_list):
        w("## Other ways of building with the DOM")
        w("")
        w("Nearly all of a build's instructions are Xerces' own (the table above): `__dynamic_cast` from "
          "DOMNode to its implementation interfaces, several per `appendChild` and per attribute, each a walk "
          "of the class hierarchy with `strcmp` on type names. The DOM calls per element and attribute are "
          "fixed by the document; other ways through the public DOM API, measured on 1,000 items of a "
          "dimension-like subtree (15 elements, 19 attributes), `bench_levers`:")
        w("")
        with open(lever_list) as f:
            variants = [line.rstrip("\n").split("\t", 1) for line in f if line.strip()]
        base_ir = base_hash = None
        rows = []
        for name, what in variants:
            out = os.path.join(args.results, f"levers.{name}.out")
            with open(os.path.join(args.results, f"levers.{name}.hash")) as f:
                digest = f.read().strip()
            total = callgrind_total(out) / 1000
            if name == "baseline":
                base_ir, base_hash = total, digest
            rows.append((name, what, total, digest))
        w("| variant | instructions per item | against the baseline | same bytes |")
        w("|---|---:|---:|---|")
        for name, what, total, digest in rows:
            w(f"| {what} | {fmt(total)} | {total / base_ir:.3f} | {'yes' if digest == base_hash else '**no**'} |")
        w("")

    with open(args.markdown, "w") as f:
        f.write("\n".join(md))
    svg_plot(run, args.svg)


if __name__ == "__main__":
    main()

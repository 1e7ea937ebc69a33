#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes a large valid PMI file for timing zorv-pmi-check: the annotations
of a saved file (for instance the sample part's), repeated until COUNT
annotations, followed by that file's captures. Streams; needs no memory to
speak of.

Usage: big_pmi_file.py SOURCE.xml COUNT OUTPUT.xml
"""
import re
import sys

source, count, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
text = open(source, encoding="utf-8").read()
head, body = text.split("<Document>", 1)
body = body.rsplit("</Document>", 1)[0]
captures_at = body.find("<Capture")
annotations, captures = (body[:captures_at], body[captures_at:]) if captures_at >= 0 else (body, "")
# The top-level annotation elements, each a block starting at two blanks.
blocks = [m for m in re.finditer(r"\n  <(\w+)[ >].*?\n  </\1>", annotations, flags=re.S)]
if not blocks:
    sys.exit("no annotations in " + source)
with open(output, "w", encoding="utf-8") as out:
    out.write(head + "<Document>")
    written = 0
    while written < count:
        for b in blocks:
            if written == count:
                break
            out.write(b.group(0))
            written += 1
    out.write(captures.rstrip() + "\n</Document>\n")
print("%s: %d annotations" % (output, written))

# SPDX-License-Identifier: Apache-2.0
"""The 3D page of the report in headless Chromium (WebGL through SwiftShader).

Usage: browser_page3d.py CHECK_EXE SAMPLE_PART_EXE HOSTILE_XML PROBE_JS [SCREENSHOT_DIR]
       browser_page3d.py --built-without-three   (skips, saying why)

The sample part's page must load with no console message and no request;
a planted error and a planted request must be seen, or that look proves
nothing. A copy of the page with the probe script added (and the probe
allowed by its policy) then answers where each annotation's anchor lands
in every view, which must be where the report's SVG pictures draw it; the
colour drawn there and at the leaders' midpoints; what the capture's
clipping planes cut away; where the labels of the default view lie (none
may overprint another); what a click on a label shows. A file of hostile
texts must show them as text. With SCREENSHOT_DIR, one screenshot per view
is kept there. Chromium comes from $ZORV_CHROMIUM or PATH; without it the
test is skipped (exit 77).
"""
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CONSOLE = re.compile(r"CONSOLE|Uncaught|Failed to load resource|Refused to")
SVG = "{http://www.w3.org/2000/svg}"
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def browser():
    path = os.environ.get("ZORV_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    if not path or not os.access(path, os.X_OK):
        print("SKIPPED: chromium not found (install Debian's chromium, or set ZORV_CHROMIUM)")
        sys.exit(77)
    return path


def run_browser(chromium, work, page, *extra):
    """Runs headless Chromium on `page` with a fresh profile: (stdout, log)."""
    profile = tempfile.mkdtemp(dir=work)
    args = [chromium, "--headless", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--no-first-run", "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
            "--hide-scrollbars", "--window-size=1200,900"]
    if os.getuid() == 0:
        args.append("--no-sandbox")  # the sandbox needs an unprivileged user
    r = subprocess.run(args + list(extra) + ["file://" + page], capture_output=True, timeout=120)
    return r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def console(log):
    return [line for line in log.splitlines() if CONSOLE.search(line)]


def probe_copy(page, probe, out):
    """The page with the probe appended, its policy allowing inline scripts."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    text, n = re.subn(r"script-src [^;\"]*", "script-src 'unsafe-inline'", text, count=1)
    if n != 1:
        fail("the page has no script-src policy")
    with open(probe, encoding="utf-8") as f:
        script = f.read()
    at = text.rindex("</body>")
    with open(out, "w", encoding="utf-8") as f:
        f.write(text[:at] + "<script>" + script + "</script>\n" + text[at:])


def probed(chromium, work, page, probe):
    copy = page[:-len(".html")] + ".probe.html"
    probe_copy(page, probe, copy)
    dom, log = run_browser(chromium, work, copy, "--dump-dom")
    found = re.findall(r'<pre id="zorv-probe">(\{.*?)</pre>', dom, re.S)
    if not found:
        fail("the probe left no answer:\n" + "\n".join(console(log)))
        return None, dom
    answer = json.loads(html.unescape(found[-1]))
    for e in answer["errors"]:
        fail("the probe: " + e)
    for line in console(log):
        fail("the probed page logged: " + line)
    return answer, dom


def svg_pictures(report_page):
    """The SVG pictures of the HTML report, parsed, in the page's order."""
    with open(report_page, encoding="utf-8") as f:
        return [ET.fromstring(svg) for svg in re.findall(r"<svg .*?</svg>", f.read(), re.S)]


def svg_points(svg):
    """Each drawn annotation's path and the point the picture puts it at."""
    points = {}
    for g in svg.iter(SVG + "g"):
        title, circle = g.find(SVG + "title"), g.find(SVG + "circle[@class='point']")
        if title is not None and circle is not None:
            points[title.text.split("\n")[0]] = (float(circle.get("cx")), float(circle.get("cy")))
    return points


def colour(hexa):
    return tuple(int(hexa[i:i + 2], 16) for i in (1, 3, 5))


def near(pixel, rgb, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel[:3], rgb))


def check_sample(chromium, work, check, sample, probe, shots):
    xml = os.path.join(work, "sample_part.xml")
    subprocess.run([sample, xml], check=True, capture_output=True)
    report = os.path.join(work, "report")
    # From inside the folder, so that the page (and its screenshots) name the
    # file as it is, not by the temporary folder's path.
    subprocess.run([os.path.abspath(check), "--report", "report", "sample_part.xml"], check=True, capture_output=True,
                   cwd=work)
    page = os.path.join(report, "sample_part.3d.html")
    with open(os.path.join(report, "sample_part.html"), encoding="utf-8") as f:
        if 'href="sample_part.3d.html"' not in f.read():
            fail("the report does not link its 3D page")
    pictures = svg_pictures(os.path.join(report, "sample_part.html"))

    # The page as it is: no console message at all.
    _, log = run_browser(chromium, work, page, "--dump-dom")
    for line in console(log):
        fail("the page logged: " + line)
    # A request planted in the page, and in the HTML report, which has the
    # same policy, must be refused and seen.
    for name in ("sample_part.3d.html", "sample_part.html"):
        with open(os.path.join(report, name), encoding="utf-8") as f:
            text = f.read()
        planted = os.path.join(report, "planted-" + name)
        with open(planted, "w", encoding="utf-8") as f:
            f.write(text.replace("</body>", '<img src="https://example.invalid/p.png"></body>', 1))
        _, log = run_browser(chromium, work, planted, "--dump-dom")
        if not any("Content Security Policy" in line and "example.invalid" in line for line in console(log)):
            fail("a request planted in %s was not refused by its policy" % name)

    answer, _ = probed(chromium, work, page, probe)
    if answer is None:
        return
    if answer["resources"]:
        fail("the page requested " + ", ".join(answer["resources"]))
    if answer["size"] != [800, 500]:
        fail("the drawing is %s, not 800 by 500" % answer["size"])
    paths = answer["paths"]
    kinds = [None] * len(paths)

    # Every anchor where the SVG picture of the same view draws it, and the
    # point's colour drawn there (unless a capture's plane cut it away).
    for v, view in enumerate(answer["views"]):
        svg = svg_points(pictures[v])
        compared = 0
        for i, path in enumerate(paths):
            if path not in svg or view["points"][i] is None:
                continue
            compared += 1
            (x, y), (sx, sy) = view["points"][i], svg[path]
            if abs(x - sx) > 0.6 or abs(y - sy) > 0.6:
                fail("view %d: %s at (%.2f, %.2f) in the page, (%.2f, %.2f) in the picture" % (v, path, x, y, sx, sy))
        if compared < 10:
            fail("view %d: only %d annotations compared with the picture" % (v, compared))
        # Every label's text reads from left to right (or upwards) and is not
        # mirrored, whichever side of its plane the view sees.
        for t in view["reading"]:
            (rx, ry), (ux, uy) = t["read"], t["up"]
            if rx * uy - ry * ux < -1e-9 or rx < -1e-6 or (abs(rx) <= 1e-6 and ry < 0):
                fail("view %d: a label reads %s with up %s" % (v, t["read"], t["up"]))
    default = answer["views"][0]

    # The clipping plane of the section hides what lies on its far side: the
    # annotation there is drawn pale where the default view draws it in its
    # colour.
    section = answer["views"][3]
    cut = [i for i, h in enumerate(section["hidden"]) if h]
    if not cut or len(cut) == len(paths):
        fail("the section's clipping plane cuts away %d of %d annotations" % (len(cut), len(paths)))
    vivid = [tuple(p[:3]) for p in default["colours"] if p]
    for i in cut:
        full, drawn = default["colours"][i], section["colours"][i]
        if full and drawn and near(drawn, full[:3], 30):
            fail("view 3: %s is cut away but drawn in its full colour %s" % (paths[i], drawn))
    if not vivid:
        fail("no point drawn in the default view")

    # A leader's midpoint has the leader's colour, where no label lies over it.
    labels = [b for b in default["labels"] if b]
    free = [l for l in answer["leaders"]
            if not any(b[0] - 2 <= l["x"] <= b[2] + 2 and b[1] - 2 <= l["y"] <= b[3] + 2 for b in labels)]
    if len(free) < 3:
        fail("only %d leaders with a free midpoint to look at" % len(free))
    for l in free:
        if not any(near(p, colour(l["colour"])) for p in l["pixels"]):
            fail("the leader of %s is not drawn at its midpoint (%.1f, %.1f): %s" %
                 (paths[l["mark"]], l["x"], l["y"], l["pixels"][4]))

    # No label overprints another in the default view.
    for a in range(len(labels)):
        for b in range(a + 1, len(labels)):
            p, q = labels[a], labels[b]
            if p[0] < q[2] - 0.5 and q[0] < p[2] - 0.5 and p[1] < q[3] - 0.5 and q[1] < p[3] - 0.5:
                fail("two labels overprint in the default view: %s and %s" % (p, q))
    if not answer["caption"].startswith("Default view (isometric): orthographic camera, 24 annotations drawn"):
        fail("the default view's caption reads " + answer["caption"])
    if "moved so as not to overprint" not in answer["caption"]:
        fail("the caption does not say how many labels moved: " + answer["caption"])

    # A click on a label shows its values.
    click = answer.get("click")
    if not click or paths[click["mark"]] not in click["info"] or "Dimension_Value = 52" not in click["info"]:
        fail("a click on the first label shows %r" % (click and click["info"]))
    if not answer.get("hover") or not answer["hover"].startswith(paths[click["mark"]] + "\n"):
        fail("hovering the first label shows %r" % answer.get("hover"))
    keys = answer.get("keys") or {}
    moved = lambda a, b: abs(a[0] - b[0]) + abs(a[1] - b[1]) > 1
    if not keys or not moved(keys["start"], keys["orbited"]) or not moved(keys["start"], keys["zoomed"]) or \
            moved(keys["start"], keys["home"]):
        fail("the keys do not orbit, zoom and return: %s" % keys)
    print("sample part: page %d bytes, loaded in %.0f ms, %.1f ms a frame; %d anchors in %d views as in the pictures" %
          (os.path.getsize(page), answer["loadMs"], answer["frameMs"], len(paths), len(answer["views"])))

    if shots:
        os.makedirs(shots, exist_ok=True)
        for v in range(len(answer["views"])):
            out = os.path.join(shots, "report-3d-view%d.png" % v)
            run_browser(chromium, work, page + "#view=%d" % v, "--screenshot=" + out)
            if not os.path.exists(out):
                fail("no screenshot of view %d" % v)


def check_hostile(chromium, work, check, hostile, probe):
    name = "<script>&x\u202e"
    xml = os.path.join(work, name + ".xml")
    shutil.copy(hostile, xml)
    report = os.path.join(work, "hostile")
    subprocess.run([check, "--report", report, xml], capture_output=True)
    page = os.path.join(report, name + ".3d.html")
    _, log = run_browser(chromium, work, page, "--dump-dom")
    for line in console(log):
        fail("the hostile page logged: " + line)
    answer, _ = probed(chromium, work, page, probe)
    if answer is None:
        return
    if answer["title"] != "PMI 3D view: " + xml:
        fail("the hostile page's title is %r" % answer["title"])
    if answer["scripts"] != 4:
        fail("the hostile page holds %d scripts, not its 3 and the probe's" % answer["scripts"])
    if answer["markup"] != 0 or answer.get("planted") is not None:
        fail("a hostile text became markup (%d elements, window.planted %r)" % (answer["markup"], answer.get("planted")))
    capture = '</script><b id="planted">bold</b>\u202e'
    if not any(capture in b for b in answer["buttons"]):
        fail("the hostile capture's name is not shown as text: %r" % answer["buttons"])
    if not any("</title><!--" in b for b in answer["buttons"]):
        fail("the hostile camera's name is not shown as text: %r" % answer["buttons"])
    click = answer.get("click") or {}
    if "<script>window.planted=1</script>" not in click.get("info", "") or \
            "non-unit-vector" not in click.get("info", ""):
        fail("a click on the hostile text shows %r, not its text and finding" % click.get("info"))
    print("hostile texts stay text in the title, the buttons and the values")


def main():
    if "--built-without-three" in sys.argv:
        print("SKIPPED: zorv-pmi-check was built without three.js (install libjs-three and build again)")
        return 77
    check, sample, hostile, probe = sys.argv[1:5]
    shots = sys.argv[5] if len(sys.argv) > 5 else None
    chromium = browser()
    work = tempfile.mkdtemp()
    try:
        check_sample(chromium, work, check, sample, probe, shots)
        check_hostile(chromium, work, check, hostile, probe)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

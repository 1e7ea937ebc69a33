#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Opens the sample part's report in headless Chromium: the page must render
# a picture (a screenshot that is not blank) and log no error to its console.
# Usage: browser_report.sh CHECK_EXE SAMPLE_PART_EXE PNG_VARIETY_PY [SCREENSHOT]
# Chromium is taken from $ZORV_CHROMIUM, else from PATH (chromium or
# chromium-browser); without it the test is skipped (exit 77). On Debian:
# apt-get install chromium python3
set -u
check=$1
sample=$2
variety=$3
keep=${4:-}

browser=${ZORV_CHROMIUM:-}
if [ -z "$browser" ]; then
  browser=$(command -v chromium || command -v chromium-browser || true)
fi
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  echo "SKIPPED: chromium not found (install Debian's chromium, or set ZORV_CHROMIUM)"
  exit 77
fi
command -v python3 >/dev/null || { echo "SKIPPED: python3 not found"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$sample" "$work/sample_part.xml" >/dev/null || { echo "FAIL: the sample writer failed"; exit 1; }
# Checked from inside the folder, so that the report (and a screenshot kept
# for the documentation) names the file as sample_part.xml, not by the
# temporary folder's path.
(cd "$work" && "$check" --report report sample_part.xml >/dev/null 2>&1) \
  || { echo "FAIL: zorv-pmi-check --report failed"; exit 1; }
page="$work/report/sample_part.html"

# A new, empty profile; no network, no updates, no first-run work. The
# sandbox needs an unprivileged user: it is turned off only for root.
set -- --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" \
  --enable-logging=stderr --v=0 --window-size=1000,2600 --hide-scrollbars
if [ "$(id -u)" = 0 ]; then
  set -- "$@" --no-sandbox
fi

timeout 120 "$browser" "$@" --screenshot="$work/shot.png" "file://$page" >"$work/shot.log" 2>&1
[ -s "$work/shot.png" ] || { cat "$work/shot.log"; echo "FAIL: no screenshot"; exit 1; }
timeout 120 "$browser" "$@" --dump-dom "file://$page" >"$work/dom.html" 2>"$work/dom.log"

# The console: a script error, a failed load or a warning the page raises.
console='CONSOLE|Uncaught|Failed to load resource|Refused to'
if grep -E "$console" "$work/shot.log" "$work/dom.log"; then
  echo "FAIL: the page logged errors"
  exit 1
fi
# The same look at a copy with a planted script error must see it, or the
# look above proves nothing.
sed 's|</body>|<script>plantedError();</script></body>|' "$page" >"$work/report/planted.html"
timeout 120 "$browser" "$@" --dump-dom "file://$work/report/planted.html" >/dev/null 2>"$work/planted.log"
grep -qE "$console" "$work/planted.log" || { echo "FAIL: a planted console error was not seen"; exit 1; }
svgs=$(grep -o '<svg' "$work/dom.html" | wc -l)
[ "$svgs" -eq 4 ] || { echo "FAIL: the browser's page holds $svgs pictures, not 4"; exit 1; }

python3 "$variety" "$work/shot.png" || exit 1
if [ -n "$keep" ]; then
  cp "$work/shot.png" "$keep"
fi
echo "the report renders in $("$browser" --version 2>/dev/null | head -n 1)"

#!/bin/sh
# Installs the build into a fresh prefix and runs the installed
# zorv-pmi-check on a clean sample: it must find the schema installed under
# <prefix>/share/ZORVXercesUtils, not the one in the source tree.
# Usage: installed_tool.sh CMAKE BUILD_DIR SAMPLE
set -u
cmake=$1
build=$2
sample=$3

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

tool="$prefix/bin/zorv-pmi-check"
schema="$prefix/share/ZORVXercesUtils/ZORVPMI.xsd"
[ -x "$tool" ] || { echo "FAIL: $tool was not installed"; exit 1; }
[ -f "$schema" ] || { echo "FAIL: $schema was not installed"; exit 1; }

out=$("$tool" "$sample")
status=$?
echo "$out"
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status, expected 0"; exit 1; }
echo "$out" | grep -q "^schema  *$schema\$" || { echo "FAIL: the installed schema was not used"; exit 1; }
echo "the installed program used the installed schema"

#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a fresh prefix and runs the installed
# zorv-pmi-check on a clean sample: it must find the schema installed under
# <prefix>/share/ZORVXercesUtils, and nothing else. No path of the source or
# build tree may be compiled into the installed program, a copy of it
# without the schema beside it must fail rather than use the tree's schema,
# and its manual page must be installed.
# Usage: installed_tool.sh CMAKE BUILD_DIR SAMPLE SOURCE_DIR [SANITIZED]
# With SANITIZED set (a sanitizer build, whose instrumentation records the
# source files' paths for its reports) the path check is left out.
set -u
cmake=$1
build=$2
sample=$3
source=$4
sanitized=${5:-}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

tool="$prefix/bin/zorv-pmi-check"
schema="$prefix/share/ZORVXercesUtils/ZORVPMI.xsd"
man="$prefix/share/man/man1/zorv-pmi-check.1"
[ -x "$tool" ] || { echo "FAIL: $tool was not installed"; exit 1; }
[ -f "$schema" ] || { echo "FAIL: $schema was not installed"; exit 1; }
[ -f "$prefix/share/ZORVXercesUtils/zorv-pmi-check-report.schema.json" ] || { echo "FAIL: the JSON Schema was not installed"; exit 1; }
[ -s "$man" ] || { echo "FAIL: $man was not installed"; exit 1; }
grep -q '^\.SH OPTIONS' "$man" || { echo "FAIL: $man has no OPTIONS section"; exit 1; }

for tree in "$source" "$build"; do
  [ -z "$sanitized" ] || break
  if grep -q -a -F "$tree" "$tool"; then
    echo "FAIL: the installed program holds the path $tree"
    exit 1
  fi
done

out=$("$tool" "$sample")
status=$?
echo "$out"
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status, expected 0"; exit 1; }
echo "$out" | grep -q "^schema  *$schema\$" || { echo "FAIL: the installed schema was not used"; exit 1; }

# A copy elsewhere, with no schema beside it, fails and says where it looked.
mkdir -p "$prefix/elsewhere/bin"
cp "$tool" "$prefix/elsewhere/bin/zorv-pmi-check"
err=$("$prefix/elsewhere/bin/zorv-pmi-check" "$sample" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 3 ] || { echo "FAIL: the copied program exited $status, expected 3"; exit 1; }
echo "$err" | grep -q "cannot find the schema ZORVPMI.xsd at $prefix/elsewhere/share/ZORVXercesUtils/ZORVPMI.xsd" \
  || { echo "FAIL: the copied program said: $err"; exit 1; }
echo "the installed program used the installed schema, and only that"

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# The Windows save's rows where rights matter (WindowsSaveRights in
# WindowsSave.cpp), as user 65534 under Wine, in a folder prepared here as
# root:
#   locked/          0555, root's: no file can be created in it
#   locked/doc.xml   65534's, 0644
#   open/            0777
#   open/readonly.xml  65534's, 0444
#   open/others.xml    root's, 0666
# The user gets a Wine prefix of its own. Afterwards root's file must still
# be root's, and locked/doc.xml the same file.
#
# The build tree may lie where user 65534 cannot enter (a clone in root's
# 0700 home): the program and the DLLs beside it are staged with the folders
# in a temporary directory that the user can reach, which is removed after.
#
#   windows_rights.sh TEST_EXE WINE...     # WINE: the emulator and its arguments
# Exits 77 (skipped) when not root.
set -euo pipefail
exe=$1
shift
wine=("$@")
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the rows as user 65534 need root to prepare them"
  exit 77
fi
user=65534
work=$(mktemp -d "${TMPDIR:-/tmp}/zorv-rights.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/prefix" "$work/rights/locked" "$work/rights/open" "$work/bin"
cp "$exe" "$work/bin/"
cp "$(dirname "$exe")"/*.dll "$work/bin/" 2>/dev/null || true
chmod -R a+rX "$work/bin"
chown "$user:$user" "$work/prefix"
chmod 0755 "$work"
previous='<?xml version="1.0"?>
<Document><Old/></Document>'
for f in locked/doc.xml open/readonly.xml open/others.xml; do
  printf '%s\n' "$previous" >"$work/rights/$f"
done
chown "$user:$user" "$work/rights/locked/doc.xml" "$work/rights/open/readonly.xml"
chmod 0644 "$work/rights/locked/doc.xml"
chmod 0444 "$work/rights/open/readonly.xml"
chmod 0666 "$work/rights/open/others.xml"
chmod 0555 "$work/rights/locked"
chmod 0777 "$work/rights/open"
inode=$(stat -c %i "$work/rights/locked/doc.xml")

cd "$work"
setpriv --reuid="$user" --regid="$user" --clear-groups \
  env HOME="$work/prefix" WINEPREFIX="$work/prefix/wine" WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml=d" \
      ZORV_RIGHTS_DIR="Z:$work/rights" \
  "${wine[@]}" "$work/bin/$(basename "$exe")" --gtest_filter='WindowsSaveRights.*'
status=0
[ "$(stat -c %u "$work/rights/open/others.xml")" = 0 ] ||
  { echo "FAIL: root's file became user $(stat -c %u "$work/rights/open/others.xml")'s"; status=1; }
[ "$(stat -c %i "$work/rights/locked/doc.xml")" = "$inode" ] ||
  { echo "FAIL: locked/doc.xml was replaced, not written in place"; status=1; }
chmod 0755 "$work/rights/locked"
exit $status

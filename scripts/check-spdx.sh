#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Checks that every git-tracked source, header, script and CMake file carries
# "SPDX-License-Identifier: Apache-2.0" at its top: in its first line, or in
# its second when the first is a shebang or an XML declaration. The files
# checked: *.cpp *.h *.sh *.py *.cmake CMakeLists.txt *.in *.xsd,
# .clang-format and .clang-tidy, and any other file that starts with a
# shebang. Names every file that lacks it and
# exits 1; exits 77 (skipped) outside a git work tree.
#
#   bash scripts/check-spdx.sh [SOURCE_DIR]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

if ! command -v git >/dev/null 2>&1 || ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git work tree (or no git): skipped"
  exit 77
fi

tag='SPDX-License-Identifier: Apache-2.0'
missing=0
checked=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue   # deleted in the work tree, not yet committed
  case "$file" in
    *.cpp | *.h | *.sh | *.py | *.cmake | *.in | *.xsd | CMakeLists.txt | */CMakeLists.txt) ;;
    .clang-format | .clang-tidy) ;;
    *)
      # A script without an extension (.ci/run): its shebang tells.
      head -c 2 "$file" | cmp -s - <(printf '#!') || continue
      ;;
  esac
  checked=$((checked + 1))
  first=$(head -n 1 "$file")
  top="$first"
  case "$first" in
    '#!'* | '<?xml'*) top=$(head -n 2 "$file" | tail -n 1) ;;
  esac
  if [[ "$top" != *"$tag"* ]]; then
    echo "missing '$tag' at the top: $file"
    missing=$((missing + 1))
  fi
done < <(git ls-files -z)

if ((missing)); then
  echo "$missing of $checked files lack the licence line"
  exit 1
fi
echo "all $checked files carry the licence line"

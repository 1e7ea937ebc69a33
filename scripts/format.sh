#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Formats the project's C++ sources with clang-format-14 and .clang-format:
# every git-tracked *.cpp and *.h (the template cmake/*.h.in is CMake's, not
# C++, and is left alone). The lint step (scripts/test.sh lint) checks the
# same files with --check.
#
#   bash scripts/format.sh            # formats the files in place
#   bash scripts/format.sh --check    # changes nothing; names each file that
#                                     # is not formatted and exits 1
#
# clang-format-14 comes from Debian's package of that name (scripts/deps.sh
# lint). CLANG_FORMAT names another binary; another version may format some
# lines differently from the one the lint step runs.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: bash scripts/format.sh [--check]" >&2; exit 2 ;;
esac

clang_format="${CLANG_FORMAT:-clang-format-14}"
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "$clang_format not found (bash scripts/deps.sh lint installs it)" >&2
  exit 2
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git work tree: the files formatted are git's list" >&2
  exit 2
fi

# One clang-format a core.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
files() { git ls-files -z -- '*.cpp' '*.h'; }
if ((check)); then
  # --dry-run --Werror: a file with a line that would change fails. One file a
  # run (clang-format stops at the first that fails), each naming itself.
  bad=$(files | xargs -0 -r -n 1 -P "$jobs" sh -c \
    '"$0" --style=file --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' "$clang_format" | sort)
  if [ -n "$bad" ]; then
    printf 'not formatted: %s\n' $bad
    # What clang-format says of the first: the lines, or why it cannot run.
    first=${bad%%$'\n'*}
    "$clang_format" --style=file --dry-run --Werror "$first" 2>&1 | head -n 20 || true
    echo "$(printf '%s\n' "$bad" | wc -l) files are not formatted: bash scripts/format.sh formats them"
    exit 1
  fi
  echo "every C++ file is formatted ($clang_format)"
else
  files | xargs -0 -r -n 16 -P "$jobs" "$clang_format" --style=file -i
fi

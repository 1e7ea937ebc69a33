#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# The packages a user installs, made with cpack and checked as users take
# them (the package step of scripts/test.sh):
#   linux    from the release build (build/, built first if needed): the
#            three .deb files in build/packages/; lintian over them (any error
#            fails, warnings are listed); as root, `apt-get install` of them
#            in a private view of the system (overlays on /usr, /etc and
#            /var in a mount namespace of its own, gone afterwards: nothing
#            of the machine changes), then the consumer project built
#            against /usr with find_package and with pkg-config, its
#            programs run, the installed zorv-pmi-check run on their file,
#            and the packages removed again
#   windows  from the windows build (build-windows/, configured and built
#            first if needed): the .zip in build-windows/packages/, unpacked,
#            and its zorv-pmi-check.exe run from its bin/ under Wine with
#            nothing on WINEPATH
#
#   bash scripts/package.sh [linux] [windows]     # default: both
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
work=$(mktemp -d "${TMPDIR:-/tmp}/zorv-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

linux() {
  cmake --preset release >/dev/null
  cmake --build build >/dev/null
  rm -rf build/packages
  (cd build && cpack >/dev/null)
  local debs=(build/packages/*.deb)
  ((${#debs[@]} == 3)) || fail "cpack made ${#debs[@]} .deb files, not 3"
  for deb in "${debs[@]}"; do
    echo "$deb: $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version); Depends: $(dpkg-deb -f "$deb" Depends)"
  done

  # lintian: errors fail, warnings are shown; lintian's own failure (status
  # 2 and above) fails too.
  local findings status=0
  findings=$(lintian "${debs[@]}" 2>&1) || status=$?
  ((status < 2)) || { printf '%s\n' "$findings"; fail "lintian could not check the packages"; }
  findings=$(grep -E '^[EW]: ' <<<"$findings" || true)
  [ -z "$findings" ] || printf '%s\n' "$findings"
  echo "lintian: $(grep -c '^E: ' <<<"$findings" || true) errors, $(grep -c '^W: ' <<<"$findings" || true) warnings"
  if grep -q '^E: ' <<<"$findings"; then
    fail "lintian found errors"
  fi

  if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the packages are not installed (that needs a private view of /usr, /etc and /var)"
    return 0
  fi
  local d
  for d in usr etc var probe; do mkdir -p "$work/overlay/$d/upper" "$work/overlay/$d/work"; done
  # A machine (a container) that allows no mount namespace or overlay gets
  # the checks above only, and says so.
  mkdir -p "$work/overlay/probe/lower" "$work/overlay/probe/merged"
  if ! unshare --mount --propagation private mount -t overlay overlay \
      -o "lowerdir=$work/overlay/probe/lower,upperdir=$work/overlay/probe/upper,workdir=$work/overlay/probe/work" \
      "$work/overlay/probe/merged" 2>/dev/null; then
    echo "no mount namespace with overlays here: the packages are not installed (lintian only)"
    return 0
  fi
  cp "${debs[@]}" "$work/"
  chmod 0644 "$work"/*.deb
  # In the namespace: the overlays, apt, the consumers, the removal.
  unshare --mount --propagation private env WORK="$work" ROOT="$root" bash -euo pipefail -c '
    for d in usr etc var; do
      mount -t overlay overlay -o "lowerdir=/$d,upperdir=$WORK/overlay/$d/upper,workdir=$WORK/overlay/$d/work" "/$d"
    done
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q --no-install-recommends "$WORK"/*.deb >"$WORK/apt.log" 2>&1 ||
      { cat "$WORK/apt.log"; echo "FAIL: apt-get install of the packages" >&2; exit 1; }
    grep -E "^(Setting up|The following NEW)" "$WORK/apt.log" || true
    export USAGE_SOURCE="$ROOT/examples/usage.cpp"
    [ -f "$ROOT/build/tests/consumer/reference.xml" ] && export REFERENCE="$ROOT/build/tests/consumer/reference.xml"
    bash "$ROOT/tests/consumer/run.sh" package /usr "$WORK/find-package" shared
    echo "find_package against /usr: built, ran, and zorv-pmi-check found its file clean"
    bash "$ROOT/tests/consumer/run.sh" pkg-config /usr "$WORK/pkg-config" shared
    echo "pkg-config against /usr: built and ran"
    zorv-pmi-check --version
    man -w zorv-pmi-check >/dev/null 2>&1 || [ -f /usr/share/man/man1/zorv-pmi-check.1.gz ] ||
      { echo "FAIL: no manual page" >&2; exit 1; }
    apt-get remove -y -q libzorvxercesutils1 libzorvxercesutils-dev zorv-pmi-check >"$WORK/remove.log" 2>&1 ||
      { cat "$WORK/remove.log"; echo "FAIL: apt-get remove" >&2; exit 1; }
    left=$(ls /usr/lib/libZORV* /usr/include/ZORVXercesUtils /usr/bin/zorv-pmi-check 2>/dev/null || true)
    [ -z "$left" ] || { echo "FAIL: left after removal: $left" >&2; exit 1; }
    echo "apt-get remove: nothing left"
  '
}

windows() {
  # The windows build's own Wine prefix, as its preset sets it; a missing
  # DLL is named.
  export WINEPREFIX="$root/build-windows/wine" WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml=d"
  export WINEPATH=""
  if [ ! -f build-windows/CMakeCache.txt ]; then
    bash scripts/deps.sh windows
    bash scripts/windows-deps.sh
    cmake --preset windows >/dev/null
  fi
  cmake --build build-windows >/dev/null
  rm -rf build-windows/packages
  (cd build-windows && cpack >/dev/null)
  local zip
  zip=$(find build-windows/packages -maxdepth 1 -name '*.zip' | head -n 1)
  [ -n "$zip" ] || fail "cpack made no .zip"
  cmake -E chdir "$work" cmake -E tar xf "$root/$zip"
  local top
  top="$work/$(basename "$zip" .zip)"
  [ -d "$top/bin" ] || fail "$zip has no $(basename "$top")/bin/"
  echo "$zip: $(find "$top" -type f | wc -l) files; bin/: $(cd "$top/bin" && echo *)"
  # What it holds of others travels with their licences and notices.
  for f in include/xercesc/util/PlatformUtils.hpp include/ZORVXercesUtils/Pmi.h \
           lib/cmake/ZORVXercesUtils/ZORVXercesUtilsConfig.cmake share/ZORVXercesUtils/ZORVPMI.xsd \
           share/doc/ZORVXercesUtils/LICENSE share/doc/ZORVXercesUtils/third-party/xerces-c.LICENSE \
           share/doc/ZORVXercesUtils/third-party/xerces-c.NOTICE \
           share/doc/ZORVXercesUtils/third-party/gcc-runtime.copyright \
           share/doc/ZORVXercesUtils/third-party/mingw-w64-winpthreads.copyright; do
    [ -f "$top/$f" ] || fail "$zip lacks $f"
  done
  # The tool from the unpacked bin/ alone, on the tool's clean sample.
  local out
  # Without address randomization, as cmake/MinGW-w64.cmake starts Wine.
  out=$(setarch -R /usr/lib/wine/wine64 "$top/bin/zorv-pmi-check.exe" "Z:$root/tests/tool/samples/clean.xml" 2>&1) ||
    fail "the unpacked zorv-pmi-check.exe: $out"
  grep -q "valid  *yes" <<<"$out" || fail "the unpacked zorv-pmi-check.exe: $out"
  echo "$(basename "$top")/bin/zorv-pmi-check.exe with an empty WINEPATH: the sample is valid"
}

targets=("$@")
((${#targets[@]})) || targets=(linux windows)
for t in "${targets[@]}"; do
  case "$t" in
    linux) linux ;;
    windows) windows ;;
    *) fail "unknown package '$t' (linux, windows)" ;;
  esac
done

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Cross-builds for 64-bit Windows (MinGW-w64, cmake/MinGW-w64.cmake) what the
# library and its tests link with and Debian ships for Linux only:
#   - Xerces-C++, from Debian's own source package of the version installed
#     for Linux (libxerces-c-dev), with Debian's patches;
#   - GoogleTest, from /usr/src/googletest (the googletest package).
# nlohmann-json, header-only, is copied from its Linux package into a prefix
# of its own; the compiler's runtime DLLs go to CACHE_DIR/mingw-runtime.
#
#   bash scripts/windows-deps.sh [CACHE_DIR]     # default: build-windows/deps
#
# Each goes into CACHE_DIR/NAME-VERSION (VERSION: the Debian package's, with
# the cross compiler's), built once and reused while that version stays;
# CACHE_DIR/xerces-c, CACHE_DIR/googletest and CACHE_DIR/nlohmann-json point
# at the current ones, which the windows preset gives CMake as its prefixes.
#
# The source package comes through apt with the machine's own package
# sources: each "deb" entry of this release is copied as a "deb-src" entry
# into a private apt configuration under the cache, so nothing of the
# system's apt is changed and no script names a host.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cache=$(mkdir -p "${1:-build-windows/deps}" && cd "${1:-build-windows/deps}" && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
toolchain="$root/cmake/MinGW-w64.cmake"
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)

debian_version() { dpkg-query -W -f='${source:Version}' "$1"; }

# ---- Xerces-C++ -------------------------------------------------------------
xerces_version=$(debian_version libxerces-c-dev)
xerces="$cache/xerces-c-$xerces_version-gcc$compiler"
# Its licence and notice go with its DLL wherever the build installs it.
if [ ! -f "$xerces/.done" ] || [ ! -f "$xerces/share/doc/xerces-c/NOTICE" ]; then
  echo "Cross-building Xerces-C++ $xerces_version for Windows into $xerces"
  work="$cache/work/xerces-c"
  rm -rf "$work" "$xerces"
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

  # The machine's package sources as source-package sources, for its own
  # release only (other entries may have no source packages).
  . /etc/os-release
  release=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
  sources="$work/apt/sources.list"
  : >"$sources"
  etc=$(apt-config shell d Dir::Etc/d | sed -n "s/^d='\(.*\)'$/\1/p")
  etc=${etc:-/etc/apt/}
  for list in "$etc"sources.list "$etc"sources.list.d/*.list; do
    [ -f "$list" ] || continue
    sed -n -E "s/^[[:space:]]*deb([[:space:]]+\[[^]]*\])?[[:space:]]+([^[:space:]]+)[[:space:]]+($release[^[:space:]]*)[[:space:]]+(.*)$/deb-src\1 \2 \3 \4/p" \
      "$list" >>"$sources"
  done
  # deb822 files: each stanza whose Types has "deb" and whose Suites name
  # this release, with Types set to deb-src.
  for list in "$etc"sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    awk -v release="$release" '
      function flush() {
        if (stanza != "" && types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && suites ~ release && enabled)
          printf "%s\n", stanza
        stanza = ""; types = ""; suites = ""; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { types = $0; sub(/^Types:[[:space:]]*/, "", types); stanza = stanza "Types: deb-src\n"; next }
      /^Suites:/ { suites = $0 }
      /^Enabled:[[:space:]]*no/ { enabled = 0 }
      { stanza = stanza $0 "\n" }
      END { flush() }' "$list" >>"$work/apt/sources.sources"
  done
  apt_options=(-o Dir::Etc::SourceList="$sources" -o Dir::Etc::SourceParts="$work/apt/parts"
               -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
               -o Debug::NoLocking=true -o APT::Sandbox::User=root)
  mkdir -p "$work/apt/parts"
  [ ! -s "$work/apt/sources.sources" ] || mv "$work/apt/sources.sources" "$work/apt/parts/zorv.sources"
  if ! grep -q . "$sources" && [ ! -f "$work/apt/parts/zorv.sources" ]; then
    echo "no package source of release $release found under $etc" >&2
    exit 1
  fi
  apt-get "${apt_options[@]}" -qq update
  (cd "$work/src" && apt-get "${apt_options[@]}" -qq --download-only source "xerces-c=$xerces_version")
  dsc=$(find "$work/src" -maxdepth 1 -name 'xerces-c_*.dsc' | head -n 1)
  [ -n "$dsc" ] || { echo "apt-get source gave no xerces-c .dsc" >&2; exit 1; }
  dpkg-source --no-check -x "$dsc" "$work/src/xerces-c" >/dev/null

  # The library alone: Xerces' own tests and samples (some of which ask for
  # <Windows.h>, where MinGW's header is <windows.h>) and its documentation
  # (missing from the repacked source) are left out of the build.
  sed -i -E '/^add_subdirectory\((doc|tests|samples)\)/d' "$work/src/xerces-c/CMakeLists.txt"

  cmake -S "$work/src/xerces-c" -B "$work/build" --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$xerces" -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -Dtranscoder=windows -Dmessage-loader=inmemory -Dnetwork-accessor=winsock \
    -Dmutex-manager=windows -Dfile-manager=windows -Dxmlch-type=char16_t >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 || { tail -n 50 "$work/build.log" >&2; exit 1; }
  cmake --install "$work/build" >/dev/null
  mkdir -p "$xerces/share/doc/xerces-c"
  cp "$work/src/xerces-c/LICENSE" "$work/src/xerces-c/NOTICE" "$xerces/share/doc/xerces-c/"
  touch "$xerces/.done"
  rm -rf "$work"
fi
ln -sfn "$(basename "$xerces")" "$cache/xerces-c"

# ---- GoogleTest ----------------------------------------------------------------
gtest_version=$(debian_version googletest)
gtest="$cache/googletest-$gtest_version-gcc$compiler"
if [ ! -f "$gtest/.done" ]; then
  echo "Cross-building GoogleTest $gtest_version for Windows into $gtest"
  work="$cache/work/googletest"
  rm -rf "$work" "$gtest"
  cmake -S /usr/src/googletest -B "$work" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR= >"$cache/googletest-configure.log" 2>&1 ||
    { cat "$cache/googletest-configure.log" >&2; exit 1; }
  cmake --build "$work" -j"$jobs" >"$cache/googletest-build.log" 2>&1 ||
    { tail -n 50 "$cache/googletest-build.log" >&2; exit 1; }
  cmake --install "$work" >/dev/null
  touch "$gtest/.done"
  rm -rf "$work" "$cache"/googletest-*.log
fi
ln -sfn "$(basename "$gtest")" "$cache/googletest"
rmdir "$cache/work" 2>/dev/null || true

# ---- nlohmann-json ---------------------------------------------------------------
# Header-only, but its package's CMake files name /usr/include, whose C
# library headers must not reach the cross compiler: its headers and CMake
# files are copied into a prefix of their own.
json_version=$(debian_version nlohmann-json3-dev)
json="$cache/nlohmann-json-$json_version"
if [ ! -f "$json/.done" ]; then
  rm -rf "$json"
  mkdir -p "$json/include" "$json/share/cmake"
  cp -r /usr/include/nlohmann "$json/include/"
  cp -r /usr/share/cmake/nlohmann_json "$json/share/cmake/"
  touch "$json/.done"
fi
ln -sfn "$(basename "$json")" "$cache/nlohmann-json"

# ---- The compiler's runtime -------------------------------------------------------
# The C++ runtime, its unwinder and the threads library that every program
# built by MinGW-w64 loads, in one folder for WINEPATH.
mkdir -p "$cache/mingw-runtime"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  found=$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")
  [ -f "$found" ] || found=$(find /usr/x86_64-w64-mingw32 -name "$dll" | head -n 1)
  [ -f "$found" ] || { echo "the MinGW-w64 runtime's $dll is missing" >&2; exit 1; }
  cmp -s "$found" "$cache/mingw-runtime/$dll" || cp "$found" "$cache/mingw-runtime/$dll"
done
echo "Windows dependencies: $cache/xerces-c -> $(basename "$xerces"), $cache/googletest -> $(basename "$gtest")"

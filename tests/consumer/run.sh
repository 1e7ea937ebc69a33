#!/usr/bin/env bash
# run.sh BUILD_DIR USAGE_SOURCE WORK_DIR CMAKE [CXX_FLAGS]
# Installs the build into a scratch prefix, builds the usage example as an
# outside project against it (find_package, then pkg-config), runs both
# programs and checks what they saved.
set -euo pipefail
build=$1 source=$2 work=$3 cmake=$4 flags=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

# 1. CMake: find_package(ZORVXercesUtils 1.0 CONFIG REQUIRED)
"$cmake" -S "$here/project" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
         -DUSAGE_SOURCE="$source" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" >/dev/null
"$cmake" --build "$work/cmake-build" >/dev/null
"$work/cmake-build/usage" "$work/cmake.xml"

# 2. pkg-config, with the library found through the .pc file's own location.
libdir=$(dirname "$(find "$prefix" -name ZORVXercesUtils.pc | head -n 1)")/..
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2086 # the flags are several words
g++ -std=c++17 $flags "$source" -o "$work/pc-usage" $(pkg-config --cflags --libs ZORVXercesUtils) \
    -Wl,-rpath,"$(cd "$libdir" && pwd)"
"$work/pc-usage" "$work/pkgconfig.xml"

cmp "$work/cmake.xml" "$work/pkgconfig.xml"
grep -q '<Dimension_Annotation Name="DIM-1">' "$work/cmake.xml"

# 3. The installed checking tool, when this build has one, finds the file clean.
if [ -x "$prefix/bin/zorv-pmi-check" ]; then
  "$prefix/bin/zorv-pmi-check" "$work/cmake.xml"
fi
echo "consumer project built and ran against $prefix"

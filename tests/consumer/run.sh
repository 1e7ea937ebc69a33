#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Builds an outside project against the library the way a user would, runs
# its programs and checks what they saved.
#
#   run.sh install        BUILD_DIR PREFIX
#   run.sh install-static SOURCE_DIR WORK_DIR
#   run.sh package        PREFIX WORK_DIR EXPECT
#   run.sh pkg-config     PREFIX WORK_DIR EXPECT
#   run.sh subdirectory   SOURCE_DIR WORK_DIR EXPECT [BUILD_SHARED_LIBS]
#   run.sh fetchcontent   SOURCE_DIR WORK_DIR EXPECT [BUILD_SHARED_LIBS]
#   run.sh without-gtest  SOURCE_DIR WORK_DIR
#
# EXPECT is shared or static: the kind of library the program must be linked
# with. BUILD_SHARED_LIBS, when given, is set in the outside project's cache;
# left out, the outside project says nothing and the library must not either.
# Environment: CMAKE and CTEST (the ones to use), CXX_FLAGS (the flags of the
# build under test, so that a sanitizer build's outside project is
# instrumented too), USAGE_SOURCE (examples/usage.cpp) and REFERENCE (optional: the file
# that this build's own usage example saves; every outside program must save
# the same bytes).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmake=${CMAKE:-cmake}
flags=${CXX_FLAGS:-}
mode=$1
shift

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# check_programs DIR EXPECT: runs DIR/usage and DIR/include_forms, checks
# their files and which library they are linked with.
check_programs() {
  local dir=$1 expect=$2
  "$dir/usage" "$dir/usage.xml" >/dev/null || fail "$dir/usage failed"
  "$dir/include_forms" "$dir/include_forms.xml" || fail "$dir/include_forms failed"
  grep -q '<Dimension_Annotation Name="DIM-1">' "$dir/usage.xml" || fail "$dir/usage.xml lacks DIM-1"
  grep -q 'Orthographic' "$dir/include_forms.xml" || fail "$dir/include_forms.xml lacks its element"
  if [ -n "${REFERENCE:-}" ]; then
    cmp "$REFERENCE" "$dir/usage.xml" || fail "$dir/usage.xml differs from $REFERENCE"
  fi
  local needed
  needed=$(readelf -d "$dir/usage" | grep -c 'NEEDED.*libZORVXercesUtils\.so' || true)
  case "$expect" in
    shared) [ "$needed" -eq 1 ] || fail "$dir/usage is not linked with libZORVXercesUtils.so" ;;
    static) [ "$needed" -eq 0 ] || fail "$dir/usage needs libZORVXercesUtils.so, expected the static library" ;;
    *) fail "EXPECT must be shared or static, not '$expect'" ;;
  esac
}

cmake_type() {
  case "$1" in
    shared) echo SHARED_LIBRARY ;;
    static) echo STATIC_LIBRARY ;;
    *) fail "EXPECT must be shared or static, not '$1'" ;;
  esac
}

case "$mode" in
  install)
    build=$1 prefix=$2
    rm -rf "$prefix"
    "$cmake" --install "$build" --prefix "$prefix" >/dev/null
    ;;

  install-static)
    # The library alone, built static from the source and installed.
    source=$1 work=$2
    rm -rf "$work"
    "$cmake" -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" \
             -DBUILD_SHARED_LIBS=OFF -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_EXAMPLES=OFF \
             -DZORV_BUILD_BENCH=OFF -DZORV_BUILD_TOOLS=OFF >/dev/null
    "$cmake" --build "$work/build" >/dev/null
    "$cmake" --install "$work/build" --prefix "$work/prefix" >/dev/null
    libdir=$(dirname "$(find "$work/prefix" -name libZORVXercesUtils.a | head -n 1)")
    [ -f "$libdir/libZORVXercesUtils.a" ] || fail "no libZORVXercesUtils.a installed"
    if find "$work/prefix" -name 'libZORV*.so*' | grep -q .; then
      fail "a static build installed shared libraries"
    fi
    ;;

  package)
    # find_package(ZORVXercesUtils 1.0 CONFIG REQUIRED)
    prefix=$1 work=$2 expect=$3
    rm -rf "$work"
    "$cmake" -S "$here/project" -B "$work" -DZORV_CONSUME=package -DCMAKE_PREFIX_PATH="$prefix" \
             -DZORV_EXPECT_TYPE="$(cmake_type "$expect")" -DUSAGE_SOURCE="$USAGE_SOURCE" \
             -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" >/dev/null
    "$cmake" --build "$work" >/dev/null
    check_programs "$work" "$expect"
    # The installed checking tool, when this build has one, finds the file clean.
    if [ -x "$prefix/bin/zorv-pmi-check" ]; then
      "$prefix/bin/zorv-pmi-check" "$work/usage.xml" >/dev/null || fail "zorv-pmi-check $work/usage.xml"
    fi
    ;;

  pkg-config)
    # pkg-config, with the library found through the .pc file's own location.
    prefix=$1 work=$2 expect=$3
    rm -rf "$work"
    mkdir -p "$work"
    pc=$(find "$prefix" -name ZORVXercesUtils.pc | head -n 1)
    [ -n "$pc" ] || fail "no ZORVXercesUtils.pc under $prefix"
    libdir=$(cd "$(dirname "$pc")/.." && pwd)
    export PKG_CONFIG_PATH="$libdir/pkgconfig"
    pcflags=$(pkg-config --cflags --libs ZORVXercesUtils)
    for program in usage include_forms; do
      src="$USAGE_SOURCE"
      [ "$program" = usage ] || src="$here/include_forms.cpp"
      # shellcheck disable=SC2086 # the flags are several words
      g++ -std=c++17 $flags "$src" -o "$work/$program" $pcflags -Wl,-rpath,"$libdir"
    done
    check_programs "$work" "$expect"
    ;;

  subdirectory | fetchcontent)
    source=$1 work=$2 expect=$3 shared=${4:-}
    rm -rf "$work"
    mkdir -p "$work"
    args=(-DZORV_CONSUME="$mode" -DZORV_EXPECT_TYPE="$(cmake_type "$expect")" -DUSAGE_SOURCE="$USAGE_SOURCE"
          -DCMAKE_CXX_FLAGS="$flags")
    [ -z "$shared" ] || args+=(-DBUILD_SHARED_LIBS="$shared")
    if [ "$mode" = subdirectory ]; then
      # A parent on a newer standard than the library's own C++17: the
      # library builds with the parent's.
      args+=(-DZORV_SOURCE_DIR="$source" -DCMAKE_CXX_STANDARD=20)
    else
      # What a user fetches: an archive of the source tree, from a file URL
      # (no network).
      tar -C "$source" --exclude='./build*' --exclude=./.git --exclude=./out \
          -czf "$work/zorvxercesutils.tar.gz" .
      args+=(-DZORV_ARCHIVE="$work/zorvxercesutils.tar.gz")
    fi
    # No build type: the parent's (empty) one must stay as it is.
    "$cmake" -S "$here/project" -B "$work/build" "${args[@]}" >/dev/null
    "$cmake" --build "$work/build" >/dev/null
    check_programs "$work/build" "$expect"
    # The library brought no tests and no install rules into the parent.
    tests=$(cd "$work/build" && "${CTEST:-ctest}" -N | sed -n 's/^Total Tests: //p')
    [ "$tests" = 0 ] || fail "the parent project got $tests tests of the library"
    "$cmake" --install "$work/build" --prefix "$work/prefix" >/dev/null
    installed=$(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')
    [ "$installed" = "./bin/usage " ] || fail "the parent's install holds more than its program: $installed"
    ;;

  without-gtest)
    # The library's own build on a machine without GoogleTest: it configures
    # and builds, and one message says that the unit tests are off. What is
    # tested is the build, not its programs: it is made without optimisation
    # and without the sanitizer flags of the build under test, to be quick.
    source=$1 work=$2
    rm -rf "$work"
    mkdir -p "$work"
    if ! "$cmake" -S "$source" -B "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_BUILD_TYPE=None \
                  >"$work/configure.log" 2>&1; then
      cat "$work/configure.log" >&2
      fail "the configure without GoogleTest failed"
    fi
    messages=$(grep -c 'GoogleTest' "$work/configure.log" || true)
    [ "$messages" = 1 ] || fail "expected one message about GoogleTest, got $messages: see $work/configure.log"
    "$cmake" --build "$work/build" >/dev/null
    if find "$work/build" -name 'test_*' -type f -perm -u+x | grep -q .; then
      fail "GoogleTest suites were built without GoogleTest"
    fi
    ;;

  *)
    fail "unknown mode '$mode'"
    ;;
esac
echo "consumer $mode: passed"

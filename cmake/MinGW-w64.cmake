# SPDX-License-Identifier: Apache-2.0
# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the "posix"
# thread model, whose C++ runtime has std::thread and std::mutex). Programs
# built here run under Wine: CMAKE_CROSSCOMPILING_EMULATOR lets CTest and
# gtest_discover_tests start them as if they were native.
#
#   bash scripts/windows-deps.sh      # Xerces-C++, GoogleTest: build-windows/deps/
#   d=$PWD/build-windows/deps
#   cmake -S . -B build-mingw --toolchain cmake/MinGW-w64.cmake \
#     -DCMAKE_PREFIX_PATH="$d/xerces-c;$d/googletest;$d/nlohmann-json"
#   cmake --build build-mingw && ctest --test-dir build-mingw
#
# or `cmake --preset windows`, which does the same in build-windows/ with a
# Wine prefix of its own. Every program of the build finds its DLLs beside
# it, so nothing but Wine itself is needed on the path.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZORV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORV_MINGW_TRIPLET}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZORV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The prefixes given by the caller (the cross-built dependencies) are roots
# of their own, searched as they are.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})

# Wine is started without address randomization (setarch -R). Its loader
# sits at a fixed address (0x7d000000), and the kernel places the loader's
# heap at random up to 1 GiB above it: once in several thousand starts the
# heap covers 0x7ffe0000, where Wine must map Windows' shared user data, and
# the program dies before it runs ("failed to map the shared user data:
# c0000018"), which made a random test fail now and then.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZORV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  find_program(ZORV_SETARCH setarch NO_CMAKE_FIND_ROOT_PATH)
  if(ZORV_WINE AND ZORV_SETARCH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORV_SETARCH} -R ${ZORV_WINE})
  elseif(ZORV_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORV_WINE})
  endif()
endif()

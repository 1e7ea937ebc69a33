# SPDX-License-Identifier: Apache-2.0
#
# ZORV_SANITIZE: the one place that turns a build into a sanitizer build.
#
#   ""                    no sanitizer (default)
#   "address,undefined"   AddressSanitizer (leak checking on) and UBSan, every
#                         report fatal
#   "thread"              ThreadSanitizer
#   "fuzzer"              clang only: address and undefined as above, plus
#                         libFuzzer's coverage; builds the writer fuzzer
#
# The flags go to this project's directory scope only (the library, its
# stand-ins, tools, tests), never to a parent project. Debian's Xerces is not
# instrumented. ZORV_SANITIZE_FLAGS holds the compile-and-link flags as one
# string, for outside projects that the tests build against this build.

set(ZORV_SANITIZE "" CACHE STRING
    "Sanitizers: empty, address, undefined, address,undefined, thread or fuzzer")
set_property(CACHE ZORV_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread" "fuzzer")

# The former switch of the fuzzing build still works.
if(ZORV_BUILD_FUZZER AND NOT ZORV_SANITIZE)
  message(DEPRECATION "ZORV_BUILD_FUZZER is replaced by -DZORV_SANITIZE=fuzzer")
  set(ZORV_SANITIZE fuzzer)
endif()

set(ZORV_SANITIZE_FLAGS "")
set(ZORV_BUILD_FUZZER OFF)
if(ZORV_SANITIZE)
  string(REPLACE "," ";" _zorv_kinds "${ZORV_SANITIZE}")
  list(REMOVE_DUPLICATES _zorv_kinds)
  foreach(kind IN LISTS _zorv_kinds)
    if(NOT kind MATCHES "^(address|undefined|thread|fuzzer)$")
      message(FATAL_ERROR "ZORV_SANITIZE: unknown sanitizer '${kind}' in '${ZORV_SANITIZE}' "
                          "(address, undefined, thread or fuzzer)")
    endif()
  endforeach()
  if("thread" IN_LIST _zorv_kinds AND NOT _zorv_kinds STREQUAL "thread")
    message(FATAL_ERROR "ZORV_SANITIZE: thread cannot be combined with other sanitizers ('${ZORV_SANITIZE}')")
  endif()
  if("fuzzer" IN_LIST _zorv_kinds)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "ZORV_SANITIZE=fuzzer needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
    endif()
    # Everything, the libraries included, gets the coverage instrumentation;
    # only the fuzzer itself links libFuzzer (fuzz/CMakeLists.txt).
    set(ZORV_BUILD_FUZZER ON)
    list(REMOVE_ITEM _zorv_kinds fuzzer)
    list(APPEND _zorv_kinds address undefined)
    list(REMOVE_DUPLICATES _zorv_kinds)
  endif()

  string(REPLACE ";" "," _zorv_list "${_zorv_kinds}")
  set(_zorv_compile -fsanitize=${_zorv_list} -fno-omit-frame-pointer -g)
  if(NOT _zorv_kinds STREQUAL "thread")
    list(APPEND _zorv_compile -fno-sanitize-recover=all)
  endif()
  if(ZORV_BUILD_FUZZER)
    list(APPEND _zorv_compile -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${_zorv_compile})
  add_link_options(-fsanitize=${_zorv_list})
  list(JOIN _zorv_compile " " ZORV_SANITIZE_FLAGS)
  if(ZORV_BUILD_FUZZER)
    message(STATUS "ZORVXercesUtils: sanitizers ${_zorv_list} and libFuzzer's coverage")
  else()
    message(STATUS "ZORVXercesUtils: sanitizers ${_zorv_list}")
  endif()
  unset(_zorv_kinds)
  unset(_zorv_list)
  unset(_zorv_compile)
endif()

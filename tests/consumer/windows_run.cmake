# SPDX-License-Identifier: Apache-2.0
# One step of the Windows consumer test (windows.cmake), run with cmake -P:
# EMULATOR is the emulator's command and arguments joined by '|'.
#   MODE=install         this build installed into WORK/shared-prefix
#   MODE=install-static  the library alone, built static from SOURCE with
#                        TOOLCHAIN, installed into WORK/static/prefix
#   MODE=package KIND=shared|static
#                        tests/consumer/project built against that prefix with
#                        find_package; its programs run with EMULATOR, the
#                        usage example's file compared with REFERENCE, and the
#                        program's DLL imports checked (OBJDUMP). The prefix
#                        alone serves: its package config finds the Xerces-C++
#                        installed with it, and its bin/ is all of WINEPATH.
#   MODE=tool            the installed zorv-pmi-check.exe run from the shared
#                        prefix's bin/ with an empty WINEPATH, on a copy of the
#                        usage example's file under a name in three scripts,
#                        with the schema it finds beside itself.
#   MODE=missing-dll     PROGRAM copied alone into a folder of its own and run
#                        with an empty WINEPATH: it must fail, and the output
#                        must name the DLL that it lacks.
cmake_minimum_required(VERSION 3.16)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}")
  endif()
endfunction()

string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(xerces "")
foreach(p ${PREFIXES})
  if(p MATCHES "xerces")
    set(xerces ${p})
  endif()
endforeach()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${WORK}/shared-prefix)
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/shared-prefix)
elseif(MODE STREQUAL "install-static")
  file(REMOVE_RECURSE ${WORK}/static)
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/static/build --toolchain ${TOOLCHAIN} "-DCMAKE_PREFIX_PATH=${xerces}"
      -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_EXAMPLES=OFF
      -DZORV_BUILD_BENCH=OFF -DZORV_BUILD_TOOLS=OFF)
  run(${CMAKE_COMMAND} --build ${WORK}/static/build)
  run(${CMAKE_COMMAND} --install ${WORK}/static/build --prefix ${WORK}/static/prefix)
  file(GLOB_RECURSE dlls ${WORK}/static/prefix/*ZORV*.dll)
  if(dlls OR NOT EXISTS ${WORK}/static/prefix/lib/libZORVXercesUtils.a)
    message(FATAL_ERROR "a static build must install libZORVXercesUtils.a and no DLL (found: ${dlls})")
  endif()
elseif(MODE STREQUAL "package")
  if(KIND STREQUAL "shared")
    set(prefix ${WORK}/shared-prefix)
    set(type SHARED_LIBRARY)
  else()
    set(prefix ${WORK}/static/prefix)
    set(type STATIC_LIBRARY)
  endif()
  set(dir ${WORK}/package-${KIND})
  file(REMOVE_RECURSE ${dir})
  # The prefixes through an initial cache: a list would not survive the
  # command line of run().
  file(WRITE ${dir}-prefixes.cmake "set(CMAKE_PREFIX_PATH \"${prefix}\" CACHE STRING \"\")\n")
  run(${CMAKE_COMMAND} -S ${SOURCE}/tests/consumer/project -B ${dir} --toolchain ${TOOLCHAIN}
      -C ${dir}-prefixes.cmake -DZORV_CONSUME=package -DZORV_EXPECT_TYPE=${type}
      -DUSAGE_SOURCE=${USAGE_SOURCE} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${dir})
  # The programs find every DLL they load in the prefix's bin/, and
  # nowhere else.
  set(ENV{WINEPATH} "${prefix}/bin")
  run(${EMULATOR} ${dir}/usage.exe Z:${dir}/usage.xml)
  run(${EMULATOR} ${dir}/include_forms.exe Z:${dir}/include_forms.xml)
  file(READ ${dir}/usage.xml usage)
  if(NOT usage MATCHES "<Dimension_Annotation Name=\"DIM-1\">")
    message(FATAL_ERROR "${dir}/usage.xml lacks DIM-1")
  endif()
  run(${CMAKE_COMMAND} -E compare_files ${REFERENCE} ${dir}/usage.xml)
  execute_process(COMMAND ${OBJDUMP} -p ${dir}/usage.exe OUTPUT_VARIABLE imports)
  if(KIND STREQUAL "shared" AND NOT imports MATCHES "DLL Name: libZORVXercesUtils.dll")
    message(FATAL_ERROR "${dir}/usage.exe does not import libZORVXercesUtils.dll")
  elseif(KIND STREQUAL "static" AND imports MATCHES "libZORVXercesUtils.dll")
    message(FATAL_ERROR "${dir}/usage.exe imports libZORVXercesUtils.dll, expected the static library")
  endif()
elseif(MODE STREQUAL "tool")
  set(prefix ${WORK}/shared-prefix)
  set(dir ${WORK}/tool)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  set(name "classic é中😀.xml")
  configure_file(${REFERENCE} "${dir}/${name}" COPYONLY)
  set(ENV{WINEPATH} "")
  execute_process(COMMAND ${EMULATOR} ${prefix}/bin/zorv-pmi-check.exe --report "Z:${dir}/报告 é" "Z:${dir}/${name}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "valid +yes" OR NOT out MATCHES "ZORVPMI.xsd")
    message(FATAL_ERROR "the installed tool on '${name}': status ${status}\n${out}\n${err}")
  endif()
  if(NOT EXISTS "${dir}/报告 é/classic é中😀.html")
    message(FATAL_ERROR "no report '${dir}/报告 é/classic é中😀.html'\n${err}")
  endif()
elseif(MODE STREQUAL "missing-dll")
  set(dir ${WORK}/missing-dll)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${PROGRAM} DESTINATION ${dir})
  get_filename_component(name ${PROGRAM} NAME)
  set(ENV{WINEPATH} "")
  execute_process(COMMAND ${EMULATOR} ${dir}/${name} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0 OR NOT out MATCHES "libZORVXercesUtils\\.dll[^\n]*not found")
    message(FATAL_ERROR "${name} without its DLLs: status ${status}, and the output does not name "
                        "libZORVXercesUtils.dll:\n${out}")
  endif()
else()
  message(FATAL_ERROR "MODE: '${MODE}'")
endif()
message(STATUS "consumer ${MODE} ${KIND}: passed")

# SPDX-License-Identifier: Apache-2.0
# The Windows package as a user of MinGW-w64 takes it: this build installed
# (the DLL) and the library built static from the source and installed, each
# found with find_package by an outside project cross-built with the same
# toolchain, whose programs run under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
# The usage example must save the bytes that this build's own saves; the
# windows step of scripts/test.sh also compares that file with the Linux
# build's.
set(work ${CMAKE_CURRENT_BINARY_DIR})
# The emulator is a command with arguments (setarch -R wine64): '|' between
# them on the command line of cmake -P.
string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(run ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${PROJECT_BINARY_DIR} -DWORK=${work}
        -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} "-DPREFIXES=${CMAKE_PREFIX_PATH}"
        "-DEMULATOR=${emulator}" -DOBJDUMP=${CMAKE_OBJDUMP}
        -DUSAGE_SOURCE=${PROJECT_SOURCE_DIR}/examples/usage.cpp -DREFERENCE=${work}/reference.xml)
if(TARGET zorv-usage)
  add_test(NAME consumer.reference COMMAND zorv-usage ${ZORV_RUN_PATH_PREFIX}${work}/reference.xml)
  set_tests_properties(consumer.reference PROPERTIES FIXTURES_SETUP consumer_reference LABELS consumer)
endif()
add_test(NAME consumer.install COMMAND ${run} -DMODE=install -P ${CMAKE_CURRENT_SOURCE_DIR}/windows_run.cmake)
add_test(NAME consumer.install_static
         COMMAND ${run} -DMODE=install-static -P ${CMAKE_CURRENT_SOURCE_DIR}/windows_run.cmake)
set_tests_properties(consumer.install PROPERTIES FIXTURES_SETUP consumer_shared LABELS consumer TIMEOUT 600)
set_tests_properties(consumer.install_static PROPERTIES FIXTURES_SETUP consumer_static LABELS consumer TIMEOUT 900)
foreach(kind shared static)
  add_test(NAME consumer.package.${kind}
           COMMAND ${run} -DMODE=package -DKIND=${kind} -P ${CMAKE_CURRENT_SOURCE_DIR}/windows_run.cmake)
  set_tests_properties(consumer.package.${kind} PROPERTIES FIXTURES_REQUIRED "consumer_${kind};consumer_reference"
                       LABELS consumer TIMEOUT 900)
endforeach()
# The installed tool, run from the prefix's bin/ alone, on a file and into a
# report folder with names in three scripts.
if(TARGET zorv-pmi-check)
  add_test(NAME consumer.installed_tool COMMAND ${run} -DMODE=tool -P ${CMAKE_CURRENT_SOURCE_DIR}/windows_run.cmake)
  set_tests_properties(consumer.installed_tool PROPERTIES FIXTURES_REQUIRED "consumer_shared;consumer_reference"
                       LABELS consumer TIMEOUT 300)
endif()

# A program without its DLLs fails naming the one it lacks (Wine's loader
# message, which the err+module channel lets through), not with a bare status.
if(TARGET zorv-usage)
  add_test(NAME consumer.missing_dll_is_named
           COMMAND ${run} -DMODE=missing-dll -DPROGRAM=$<TARGET_FILE:zorv-usage> -P
                   ${CMAKE_CURRENT_SOURCE_DIR}/windows_run.cmake)
  set_tests_properties(consumer.missing_dll_is_named PROPERTIES LABELS consumer TIMEOUT 120)
endif()

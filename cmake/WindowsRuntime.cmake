# SPDX-License-Identifier: Apache-2.0
# The DLLs that a Windows build's programs load besides the project's own:
# Xerces-C++'s and, for MinGW-w64, the compiler's C++ runtime, its unwinder
# and its threads library. They are copied beside every executable of the
# build, with the project's own DLLs ($<TARGET_RUNTIME_DLLS>), so that a test,
# an example or the tool starts from its own folder with nothing on the path;
# and, with ZORV_INSTALL_RUNTIME, installed into bin/ with Xerces' headers and
# import library, so that an installed prefix builds and runs on its own.
#
#   ZORV_WINDOWS_RUNTIME_DLLS  the DLLs found (full paths)
#   zorv_copy_runtime_dlls()   at the end of the top CMakeLists.txt
# The command that puts beside TARGET the DLLs it loads.
function(zorv_runtime_copy_command target out)
  string(REPLACE ";" "|" dlls "${ZORV_WINDOWS_RUNTIME_DLLS}")
  set(${out} COMMAND ${CMAKE_COMMAND} "-DFILES=$<JOIN:$<TARGET_RUNTIME_DLLS:${target}>,|>|${dlls}"
                     "-DDESTINATION=$<TARGET_FILE_DIR:${target}>" -P ${PROJECT_SOURCE_DIR}/cmake/CopyRuntime.cmake
      PARENT_SCOPE)
endfunction()

# TARGET, an executable that the build itself runs (in its own directory's
# CMakeLists.txt), gets its DLLs as soon as it is linked.
function(zorv_runtime_dlls_beside target)
  if(WIN32 AND NOT CMAKE_VERSION VERSION_LESS 3.21)
    zorv_runtime_copy_command(${target} copy)
    add_custom_command(TARGET ${target} POST_BUILD ${copy} VERBATIM)
  endif()
endfunction()

# Every executable of DIR and its subdirectories gets its DLLs beside it
# once the build has linked them all (one target, zorv_runtime_dlls, part
# of the default build), before any test runs.
function(zorv_copy_runtime_dlls dir)
  if(CMAKE_VERSION VERSION_LESS 3.21)
    return() # no $<TARGET_RUNTIME_DLLS>: the DLL folders must be on the path
  endif()
  set(commands "")
  set(pending ${dir})
  while(pending)
    list(POP_FRONT pending d)
    get_property(targets DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE")
        zorv_runtime_copy_command(${t} copy)
        list(APPEND commands ${copy})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
  endwhile()
  if(commands)
    add_custom_target(zorv_runtime_dlls ALL ${commands} VERBATIM)
  endif()
endfunction()

if(NOT WIN32)
  return()
endif()

option(ZORV_INSTALL_RUNTIME
       "Install Xerces-C++ (DLL, headers, import library) and the compiler's runtime DLLs into the prefix"
       ${MINGW})

set(ZORV_WINDOWS_RUNTIME_DLLS "")

# Xerces' DLL: beside its import library's folder, in bin/ (as its own
# install lays it out, and vcpkg's). A static Xerces has none.
set(ZORV_XERCES_IMPORT_LIBRARY "")
if(XercesC_LIBRARY MATCHES "\\.dll\\.a$|\\.lib$")
  get_filename_component(dir "${XercesC_LIBRARY}" DIRECTORY)
  file(GLOB found "${dir}/../bin/*xerces-c*.dll")
  if(found)
    list(GET found 0 found)
    get_filename_component(found "${found}" ABSOLUTE)
    list(APPEND ZORV_WINDOWS_RUNTIME_DLLS "${found}")
    set(ZORV_XERCES_IMPORT_LIBRARY "${XercesC_LIBRARY}")
  endif()
endif()

# The compiler's runtime, where the compiler itself says it is, else in the
# target's system folders (Debian's libwinpthread-1.dll).
if(MINGW)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
      string(MAKE_C_IDENTIFIER "ZORV_RUNTIME_${dll}" var)
      find_file(${var} ${dll} PATH_SUFFIXES bin lib)
      set(found "${${var}}")
    endif()
    if(NOT found OR NOT EXISTS "${found}")
      message(WARNING "The compiler's ${dll} was not found: programs of this build need it on their path")
      continue()
    endif()
    get_filename_component(found "${found}" REALPATH)
    list(APPEND ZORV_WINDOWS_RUNTIME_DLLS "${found}")
  endforeach()
endif()

# The licences and notices of what is installed beside the project's own,
# which travel with it: Xerces' (from its own install, as the cross build of
# scripts/windows-deps.sh lays it out), and for MinGW-w64 the compiler's
# runtime and its threads library's, as the build machine's packages give
# them.
set(ZORV_RUNTIME_NOTICES "")
if(XercesC_INCLUDE_DIR)
  foreach(f LICENSE NOTICE)
    if(EXISTS "${XercesC_INCLUDE_DIR}/../share/doc/xerces-c/${f}")
      get_filename_component(found "${XercesC_INCLUDE_DIR}/../share/doc/xerces-c/${f}" ABSOLUTE)
      list(APPEND ZORV_RUNTIME_NOTICES "${found}|xerces-c.${f}")
    endif()
  endforeach()
endif()
if(MINGW)
  foreach(pair "gcc-mingw-w64-base|gcc-runtime" "mingw-w64-common|mingw-w64-winpthreads")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 package)
    list(GET pair 1 name)
    if(EXISTS "/usr/share/doc/${package}/copyright")
      list(APPEND ZORV_RUNTIME_NOTICES "/usr/share/doc/${package}/copyright|${name}.copyright")
    endif()
  endforeach()
endif()

if(ZORV_INSTALL AND ZORV_INSTALL_RUNTIME)
  install(FILES ${ZORV_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  set(notices 0)
  foreach(entry ${ZORV_RUNTIME_NOTICES})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 name)
    install(FILES "${file}" DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME}/third-party RENAME "${name}"
            COMPONENT runtime)
    math(EXPR notices "${notices} + 1")
  endforeach()
  if(notices LESS 4)
    message(WARNING "Only ${notices} of the licences and notices of the installed runtime were found "
                    "(Xerces' LICENSE and NOTICE beside its install, the packages' copyright files): "
                    "add the missing ones to a redistributed install by hand")
  endif()
  if(ZORV_XERCES_IMPORT_LIBRARY AND XercesC_INCLUDE_DIR)
    # What a consumer compiles and links against: the library's headers
    # hand out Xerces' DOM types. The package config finds them here.
    install(DIRECTORY ${XercesC_INCLUDE_DIR}/xercesc DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
    install(FILES ${ZORV_XERCES_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  endif()
endif()

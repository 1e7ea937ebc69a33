# SPDX-License-Identifier: Apache-2.0
# Packages of the installed tree, made by `cpack` in a build directory:
#   Linux    three Debian packages with Debian's names, for /usr:
#              libzorvxercesutils1     the shared libraries
#              libzorvxercesutils-dev  headers, link files, CMake and
#                                      pkg-config files
#              zorv-pmi-check          the checking tool, its manual page
#                                      and the schemas
#   Windows  one .zip of the whole prefix, which runs on its own (with
#            ZORV_INSTALL_RUNTIME: Xerces-C++ and the compiler's DLLs in bin/)
# Included at the end of the top CMakeLists.txt, after every install rule.
set(CPACK_PACKAGE_NAME ZORVXercesUtils)
set(CPACK_PACKAGE_VENDOR "ZORVXercesUtils")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(ZORV_PACKAGE_MAINTAINER "ZORVXercesUtils developers <maintainers@zorvxercesutils.example>"
    CACHE STRING "The Maintainer of the Debian packages")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
  # One folder of that name in the archive, holding bin/, include/, lib/ and
  # share/.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_STRIP_FILES OFF) # a cross build's strip is not CMake's to find
  # The licence travels with the archive.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME}
          COMPONENT runtime)
else()
  set(CPACK_GENERATOR DEB)
  # Each package's description is its own (below); its first line is the
  # synopsis.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development tool)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/package-docs)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZORV_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries' dependencies (libxerces-c3.2, the C and C++ runtimes) as
  # dpkg-shlibdeps reads them from the binaries; a shlibs file and the
  # ldconfig trigger for the shared libraries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The tool's own libraries are those of the runtime package (a dependency
  # named below), found in the build tree.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
  set(version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzorvxercesutils${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # The synopsis, then the extended description (CPack indents its lines
  # and marks the empty one).
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "CAD product and manufacturing information as XML - shared libraries
ZORVXercesUtils writes and reads the product and manufacturing information
(PMI) of CAD models as pretty-printed UTF-8 XML through Xerces-C++.

This package holds the shared libraries.")
  # The loader's cache is renewed once after every package that changed
  # libraries, through dpkg's trigger.
  file(WRITE ${PROJECT_BINARY_DIR}/package-docs/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package-docs/triggers)

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzorvxercesutils-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
      "libzorvxercesutils${PROJECT_VERSION_MAJOR} (= ${version}), libxerces-c-dev (>= 3.2)")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "CAD product and manufacturing information as XML - development files
ZORVXercesUtils writes and reads the product and manufacturing information
(PMI) of CAD models as pretty-printed UTF-8 XML through Xerces-C++.

This package holds the headers, the link files, and the files with which
CMake (find_package) and pkg-config find the library.")

  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME zorv-pmi-check)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libzorvxercesutils${PROJECT_VERSION_MAJOR} (= ${version})")
  set(CPACK_DEBIAN_TOOL_DESCRIPTION "checks PMI XML files written by ZORVXercesUtils
zorv-pmi-check validates PMI files against the schema, reports what they
hold and what looks wrong in them, as text or JSON, and draws their views
in an HTML report.

This package also holds the XML Schema of the files.")

  set(docs ${PROJECT_BINARY_DIR}/package-docs)
  # Each package's copyright and changelogs where Debian keeps them, made
  # when installed into /usr (as cpack does): the upstream ChangeLog.md as
  # changelog.gz, and a changelog.Debian.gz of this package's revision.
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC) # SOURCE_DATE_EPOCH where set
  file(WRITE ${docs}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${PROJECT_NAME}\n\n"
       "Files: *\nCopyright: The ${PROJECT_NAME} developers\nLicense: Apache-2.0\n"
       " On Debian systems, the full text of the Apache License, Version 2.0, is in\n"
       " /usr/share/common-licenses/Apache-2.0.\n")
  find_program(ZORV_GZIP gzip)
  foreach(component runtime development tool)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    file(WRITE ${docs}/${package}.changelog.Debian
         "${package} (${version}) unstable; urgency=medium\n\n"
         "  * Release ${PROJECT_VERSION} (its changes: changelog.gz).\n\n"
         " -- ${ZORV_PACKAGE_MAINTAINER}  ${date}\n")
    install(CODE "
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        set(doc \"\$ENV{DESTDIR}/usr/${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}\")
        file(MAKE_DIRECTORY \"\${doc}\")
        file(COPY \"${docs}/copyright\" DESTINATION \"\${doc}\")
        execute_process(COMMAND ${ZORV_GZIP} -9nc \"${PROJECT_SOURCE_DIR}/ChangeLog.md\"
                        OUTPUT_FILE \"\${doc}/changelog.gz\")
        execute_process(COMMAND ${ZORV_GZIP} -9nc \"${docs}/${package}.changelog.Debian\"
                        OUTPUT_FILE \"\${doc}/changelog.Debian.gz\")
      endif()" COMPONENT ${component})
  endforeach()
  # Debian compresses manual pages.
  if(ZORV_MAN_PAGE)
    install(CODE "
      set(page \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/zorv-pmi-check.1\")
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" AND EXISTS \"\${page}\")
        execute_process(COMMAND ${ZORV_GZIP} -9nf \"\${page}\")
      endif()" COMPONENT tool)
  endif()
endif()

# A system prefix needs no search path of its own: the installed programs
# and libraries lose theirs ($ORIGIN/../lib) when installed into /usr.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(GLOB_RECURSE elves \"\$ENV{DESTDIR}/usr/${CMAKE_INSTALL_LIBDIR}/libZORV*.so.*\"
                            \"\$ENV{DESTDIR}/usr/${CMAKE_INSTALL_BINDIR}/zorv-pmi-check\")
    foreach(f \${elves})
      if(NOT IS_SYMLINK \"\${f}\")
        file(RPATH_REMOVE FILE \"\${f}\")
      endif()
    endforeach()
  endif()" COMPONENT runtime)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" AND EXISTS \"\$ENV{DESTDIR}/usr/${CMAKE_INSTALL_BINDIR}/zorv-pmi-check\")
    file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}/usr/${CMAKE_INSTALL_BINDIR}/zorv-pmi-check\")
  endif()" COMPONENT tool)

include(CPack)

# The packages, made by `cpack` in a build tree, named from the project's
# version:
#
#   native build:   quembrant_<version>_amd64.deb   the programs in /usr/bin,
#                   the libraries with their headers and CMake packages, the
#                   manual pages, the README, the copyright and a changelog
#   Windows build:  quembrant-<version>-win64.zip   quembrant.exe, molvard.exe,
#                   README.md and LICENSE.txt in one folder
#
# Each install rule names its component: programs, development (see
# cmake/install_rules.cmake), documentation. What no component names (the
# Python package, installed by its own means) stays out of both.

set(CPACK_PACKAGE_NAME quembrant)
set(CPACK_PACKAGE_VENDOR "The Quembrant developers")
set(CPACK_PACKAGE_CONTACT
    "Quembrant maintainers <maintainers@users.noreply.c-seed-5dfb30e8.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "files of a quarter-degree sky tile store")
set(CPACK_PACKAGE_DESCRIPTION [[
quembrant asks for positions on the sky in a console dialogue and prints
the path of the tile file that holds each. molvard answers the same on the
command line for the store as a whole: paths, exact bounds, the files of a
box or a cone, neighbours, tile ids. The static library behind both, with
its headers and CMake package, is included for other programs.]])
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QUEMBRANT_INSTALL_DOCDIR}
          COMPONENT documentation)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${QUEMBRANT_INSTALL_DOCDIR}
          RENAME LICENSE.txt COMPONENT documentation)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL programs documentation)
  set(CPACK_PACKAGE_FILE_NAME quembrant-${PROJECT_VERSION}-win64)
else()
  # Debian's documents: the copyright in its machine-readable form around
  # LICENSE, and a changelog (dated from SOURCE_DATE_EPOCH when set, so that
  # a build can be made again byte for byte).
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE LICENSE_TEXT)
  string(STRIP "${LICENSE_TEXT}" LICENSE_TEXT)
  string(REGEX REPLACE "\n\n" "\n.\n" LICENSE_TEXT "${LICENSE_TEXT}")
  string(REPLACE "\n" "\n " LICENSE_TEXT " ${LICENSE_TEXT}")
  string(TIMESTAMP CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(doc ${CMAKE_BINARY_DIR}/packaging)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${doc}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${doc}/changelog @ONLY)
  execute_process(COMMAND gzip -9 -n -f ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${doc}/copyright ${doc}/changelog.gz
          DESTINATION ${QUEMBRANT_INSTALL_DOCDIR} COMPONENT documentation)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL programs development documentation)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs link (libc, libstdc++, ...), found by
  # dpkg-shlibdeps (Debian: dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # CFITSIO is loaded when FITS is first written, not linked, so
  # dpkg-shlibdeps does not see it: its package is named here.
  if(CFITSIO_SONAME MATCHES "^libcfitsio\\.so\\.([0-9]+)$")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcfitsio${CMAKE_MATCH_1}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)

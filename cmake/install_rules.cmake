# Where things are installed, and the rules shared by the project's libraries.
#
# Programs go to bin/ and the documents to share/doc/quembrant/; on Windows
# (the .zip) both go to the top folder, beside each other.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)
if(WIN32)
  set(QUEMBRANT_INSTALL_BINDIR .)
  set(QUEMBRANT_INSTALL_DOCDIR .)
else()
  set(QUEMBRANT_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(QUEMBRANT_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/quembrant)
endif()

# Installs a static library of the project for other CMake projects: the
# library in lib/, its public headers (the folder include/ beside its
# CMakeLists.txt) in include/, and a CMake package, so that another project
# writes find_package(PACKAGE) and target_link_libraries(... Quembrant::TARGET).
# All of it is the package's component "development".
#
#   quembrant_install_library(TARGET PACKAGE [DEPENDS <find_package args>;...])
#
# DEPENDS lists what the package itself must find first, one find_package
# argument list per entry (e.g. "QuembrantTiles ${PROJECT_VERSION} EXACT" or
# "ZLIB"), for the targets the library links publicly.

set(QUEMBRANT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake
    CACHE PATH "Where the libraries' CMake packages are installed, under the prefix")

function(quembrant_install_library target package)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS")
  set(dir ${QUEMBRANT_CMAKE_PACKAGE_DIR}/${package})
  install(TARGETS ${target} EXPORT ${package}Targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT development)
  install(EXPORT ${package}Targets NAMESPACE Quembrant:: DESTINATION ${dir}
          COMPONENT development)

  set(find_dependencies "")
  foreach(dependency IN LISTS arg_DEPENDS)
    string(APPEND find_dependencies "find_dependency(${dependency})\n")
  endforeach()
  set(QUEMBRANT_PACKAGE ${package})
  set(QUEMBRANT_FIND_DEPENDENCIES "${find_dependencies}")
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LibraryConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake INSTALL_DESTINATION ${dir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
          DESTINATION ${dir} COMPONENT development)
endfunction()

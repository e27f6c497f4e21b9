# What `cmake --install` puts in place, the contents of a release archive
# (scripts/release): the libraries (and on Windows their .def files and
# import libraries, cmake/Main1Library.cmake), the headers, main1-host, a
# CMake package for find_package(grovelink_netharvest), the documentation and
# the example jobs.
include(CMakePackageConfigHelpers)

install(FILES
  ${PROJECT_SOURCE_DIR}/grovelink/grovelink.h
  ${PROJECT_SOURCE_DIR}/netharvest/netharvest.h
  ${PROJECT_SOURCE_DIR}/common/main1_export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS main1-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs ${PROJECT_SOURCE_DIR}/examples
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/grovelink_netharvest)
install(EXPORT grovelink_netharvest
  NAMESPACE grovelink_netharvest::
  FILE grovelink_netharvestTargets.cmake
  DESTINATION ${package_folder})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/grovelink_netharvestConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/grovelink_netharvestConfig.cmake
  INSTALL_DESTINATION ${package_folder})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/grovelink_netharvestConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/grovelink_netharvestConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/grovelink_netharvestConfigVersion.cmake
  DESTINATION ${package_folder})

# The version for the scripts (scripts/release names its archives with it).
file(WRITE ${CMAKE_BINARY_DIR}/project-version.txt "${PROJECT_VERSION}\n")

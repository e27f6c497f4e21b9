# add_main1_library(NAME SOURCES...): a library exporting main1. Its parts
# form the static NAME_core, which the tests link, and the shared NAME holds
# the one entry point, NAME.cpp; on Windows it is NAME.dll exporting main1
# by its undecorated name. Both link the shared text layer, text_common.
#
# The shared library carries the project's version: on Linux in its file
# name and SONAME (libNAME.so.MAJOR), on Windows in the DLL's version
# resource. Windows builds also make NAME.def and the import libraries that
# hosts link against (see docs/windows.md): libNAME.dll.a for MinGW and
# NAME.lib for MSVC, both written by dlltool from NAME.def.

set(main1_cmake_folder ${CMAKE_CURRENT_LIST_DIR})

# Each library's description in its version resource.
set(main1_description_grovelink "grovelink: agglomerative hierarchical cluster analysis, driven by a metafile")
set(main1_description_netharvest "netharvest: collects a training run's numbers into a result column, driven by a metafile")

function(add_main1_library name)
  add_library(${name}_core STATIC ${ARGN})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_core PUBLIC text_common)

  add_library(${name} SHARED ${name}.cpp)
  target_compile_definitions(${name} PRIVATE MAIN1_BUILDING)
  target_link_libraries(${name} PRIVATE ${name}_core)
  # A host of the installed library finds NAME.h and main1_export.h here.
  target_include_directories(${name} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION})
  if(NOT WIN32)
    set_target_properties(${name} PROPERTIES SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
  install(TARGETS ${name} EXPORT grovelink_netharvest
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_link_options(${name} PRIVATE -Wl,--kill-at)
    main1_version_resource(${name})
    main1_import_libraries(${name})
  endif()
endfunction()

# The DLL's version resource: file and product version, description and
# names, as Windows shows them in the file's properties. windres runs here
# rather than as CMake's RC language, which would hand it the C++ options.
function(main1_version_resource name)
  set(MAIN1_NAME ${name})
  set(MAIN1_DESCRIPTION ${main1_description_${name}})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.o)
  configure_file(${main1_cmake_folder}/main1_version.rc.in ${script} @ONLY)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${script} -o ${object}
    DEPENDS ${script}
    VERBATIM)
  target_sources(${name} PRIVATE ${object})
endfunction()

# NAME.def and the import libraries. The DLL exports main1 undecorated
# (--kill-at); a 32-bit host calls the __stdcall function by its decorated
# name _main1@4, so the 32-bit .def lists main1@4 and dlltool --kill-at
# makes import libraries in which _main1@4 imports the export main1. The
# MinGW one replaces the linker's own, which holds only main1, so that the
# tests link through it too. dlltool names the archive's members and
# symbols after the output file, which is therefore given without a folder.
function(main1_import_libraries name)
  set(definitions ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(export "main1@4")
    set(kill_at --kill-at)
  else()
    set(export "main1")
    set(kill_at)
  endif()
  file(WRITE ${definitions}
    "; ${name}.dll ${PROJECT_VERSION}: exports main1, int __stdcall main1(const char* metafile).\n"
    "LIBRARY ${name}.dll\n"
    "EXPORTS\n"
    "    ${export}\n")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} ${kill_at} --input-def ${definitions} --output-lib $<TARGET_LINKER_FILE_NAME:${name}>
    COMMAND ${CMAKE_DLLTOOL} ${kill_at} --input-def ${definitions} --output-lib ${name}.lib
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:${name}>
    VERBATIM)
  install(FILES ${definitions} $<TARGET_LINKER_FILE_DIR:${name}>/${name}.lib
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# add_main1_library(NAME SOURCES...): a library exporting main1. Its parts
# form the static NAME_core, which the tests link, and the shared NAME holds
# the one entry point, NAME.cpp; on Windows it is NAME.dll exporting main1
# by its undecorated name. Both link the shared text layer, text_common.
function(add_main1_library name)
  add_library(${name}_core STATIC ${ARGN})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_core PUBLIC text_common)

  add_library(${name} SHARED ${name}.cpp)
  target_compile_definitions(${name} PRIVATE MAIN1_BUILDING)
  target_link_libraries(${name} PRIVATE ${name}_core)
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_link_options(${name} PRIVATE -Wl,--kill-at)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # Programs linked against the 32-bit DLL (the tests) call main1 by its
      # __stdcall name main1@4; the import library made by the linker holds
      # only main1. It is made again so that main1@4 refers to the export main1.
      set(definitions ${CMAKE_CURRENT_BINARY_DIR}/${name}-imports.def)
      file(WRITE ${definitions} "LIBRARY ${name}.dll\nEXPORTS\n    main1@4\n")
      add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${definitions} --output-lib $<TARGET_LINKER_FILE:${name}>
        VERBATIM)
    endif()
  endif()
endfunction()

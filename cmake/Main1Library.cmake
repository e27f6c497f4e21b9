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
  endif()
endfunction()

# 64-bit Windows with the MinGW-w64 cross compiler: the DLLs for 64-bit
# hosts, shipped beside the 32-bit ones (see docs/windows.md).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

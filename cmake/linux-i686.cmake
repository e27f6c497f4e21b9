# 32-bit x86 Linux (-m32, from g++-multilib). Not a deliverable: it checks the
# 32-bit arithmetic and 32-bit size_t paths of the same sources on Linux; the
# top-level CMakeLists adds -msse2 -mfpmath=sse because pointers are 4 bytes.
# Configure with -DBUILD_TESTING=OFF: the case table runs from the native
# build against this build's host and libraries.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

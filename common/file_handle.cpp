#include "file_handle.h"

namespace common {

FileHandle open_for_reading(const char* path) { return FileHandle(std::fopen(path, "rb")); }

FileHandle open_for_writing(const char* path) { return FileHandle(std::fopen(path, "wb")); }

bool close_now(FileHandle& file) {
    if (!file) return true;
    return std::fclose(file.release()) == 0;
}

}  // namespace common

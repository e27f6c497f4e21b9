// main1-host LIBRARY METAFILE: loads a library, calls its main1 on the
// metafile and exits 0 when main1 returned 0, 1 when it returned anything
// else, and 2 when the library or its main1 cannot be loaded.
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#ifdef _WIN32
using Main1 = int(__stdcall*)(const char*);

struct LoadedLibrary {
    HMODULE handle = nullptr;
    Main1 main1 = nullptr;
    ~LoadedLibrary() {
        if (handle) FreeLibrary(handle);
    }
    bool load(const char* path) {
        handle = LoadLibraryA(path);
        if (!handle) return false;
        main1 = reinterpret_cast<Main1>(reinterpret_cast<void*>(GetProcAddress(handle, "main1")));
        return main1 != nullptr;
    }
    std::string error() const { return "error " + std::to_string(GetLastError()); }
};
#else
using Main1 = int (*)(const char*);

struct LoadedLibrary {
    void* handle = nullptr;
    Main1 main1 = nullptr;
    ~LoadedLibrary() {
        if (handle) dlclose(handle);
    }
    bool load(const char* path) {
        // A bare file name means the file here, not a search of the library path.
        std::string name(path);
        if (name.find('/') == std::string::npos) name = "./" + name;
        handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        main1 = reinterpret_cast<Main1>(dlsym(handle, "main1"));
        return main1 != nullptr;
    }
    std::string error() const {
        const char* message = dlerror();
        return message ? message : "unknown error";
    }
};
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: main1-host LIBRARY METAFILE\n");
        return 2;
    }
    LoadedLibrary library;
    if (!library.load(argv[1])) {
        const char* what = library.handle ? "cannot find main1 in" : "cannot load";
        std::fprintf(stderr, "main1-host: %s %s: %s\n", what, argv[1], library.error().c_str());
        return 2;
    }
    const int status = library.main1(argv[2]);
    std::fflush(stdout);
    return status == 0 ? 0 : 1;
}

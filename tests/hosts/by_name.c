/* A host that loads the DLL by its name at run time and looks main1 up. */
#include <windows.h>
#include <stdio.h>

typedef int (__stdcall *Main1)(const char *metafile);

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: by_name DLL METAFILE\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]); /* e.g. "grovelink.dll" */
    /* Cast through void (*)(void), which converts to any function type
       without a warning. */
    Main1 main1 = dll ? (Main1)(void (*)(void))GetProcAddress(dll, "main1") : NULL;
    if (!main1) {
        fprintf(stderr, "cannot load main1 from %s\n", argv[1]);
        return 2;
    }
    int status = main1(argv[2]); /* 0, or -1 */
    printf("main1 returned %d\n", status);
    FreeLibrary(dll);
    return status == 0 ? 0 : 1;
}

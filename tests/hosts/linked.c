/* A host linked against the import library: main1 comes from the DLL that
   the library names, loaded when the program starts. Link one program per
   library (both export main1): with MSVC, grovelink.lib; with MinGW,
   -lgrovelink (libgrovelink.dll.a) or grovelink.lib. */
#include <stdio.h>
#include "grovelink.h" /* declares main1 (main1_export.h); netharvest.h alike */

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: linked METAFILE\n");
        return 2;
    }
    int status = main1(argv[1]); /* 0, or -1 */
    printf("main1 returned %d\n", status);
    return status == 0 ? 0 : 1;
}

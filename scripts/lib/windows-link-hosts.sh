# shellcheck shell=bash
# The C hosts of docs/windows.md, built against a Windows release folder.
# Part of scripts/test.d/windows.sh, which sources it after its own helpers
# (step, fail, quietly, undo_later) and settings.

# build_link_hosts ARCH: the C hosts of docs/windows.md (tests/hosts), built
# against dist/ARCH as a host's developer builds them against a release, in
# build-windows/link-hosts/ARCH: linked-grovelink.exe through grovelink.lib
# (the import library's MSVC name), linked-netharvest.exe through
# libnetharvest.dll.a (its MinGW name), and by-name.exe, which loads a DLL by
# its name; the DLLs beside them, with wrong.dll (which does no work); and in
# expected/EXAMPLE/ the files that the Linux build writes for each example job.
build_link_hosts() {
    local arch=$1 compiler dist=$windows/dist/$1 out=$windows/link-hosts/$1 example
    case $arch in win32) compiler=i686-w64-mingw32-gcc ;; *) compiler=x86_64-w64-mingw32-gcc ;; esac
    rm -rf "$out"
    mkdir -p "$out"
    local flags=(-std=c11 -O2 -Wall -Wextra -Werror -pedantic -I"$dist")
    "$compiler" "${flags[@]}" -o "$out/linked-grovelink.exe" "$root/tests/hosts/linked.c" "$dist/grovelink.lib" &&
        "$compiler" "${flags[@]}" -o "$out/linked-netharvest.exe" "$root/tests/hosts/linked.c" "$dist/libnetharvest.dll.a" &&
        "$compiler" "${flags[@]}" -o "$out/by-name.exe" "$root/tests/hosts/by_name.c" || return 1
    cp "$dist"/*.dll "$windows/wrong/$arch/wrong.dll" "$out/"
    for example in grovelink netharvest; do
        mkdir -p "$out/expected/$example"
        cp "$root/examples/$example"/* "$out/expected/$example/"
        (cd "$out/expected/$example" && "$native/host/main1-host" "$native/$example/lib$example.so" job.meta) >/dev/null ||
            { fail "the Linux build failed on the $example example"; return 1; }
        # What the job wrote stays; its inputs go.
        for input in "$root/examples/$example"/*; do rm -f "$out/expected/$example/$(basename "$input")"; done
        [ -n "$(ls "$out/expected/$example")" ] || { fail "the $example example wrote nothing on Linux"; return 1; }
    done
}

#!/usr/bin/env bash
# The release (scripts/release): builds it, and its 32-bit DLLs' archive
# once more, from two copies of the checkout's files in two folders of
# different names, and checks
#   - that both builds wrote the same 32-bit archive, byte for byte;
#   - what the archives hold: the files a host's developer needs, checksums
#     that match, the version in the DLLs' version resource and in the Linux
#     libraries' SONAME, import libraries that resolve main1 the way a
#     32-bit host calls it, one fixed date on every entry;
#   - that hosts build against what the archives hold: C hosts linked through
#     each Windows import library (the MinGW cross compilers; they run under
#     Wine in scripts/test.d/windows.sh), and a C host on Linux that finds the
#     unpacked Linux archive with find_package and runs the example jobs;
#   - that the Python wheel carries the Linux archive's libraries and the
#     companion library, and installs into a fresh virtual environment
#     where the README's snippet runs.
#
#   bash scripts/test.d/release.sh
#
# The first build runs in a fresh clone of the checkout, which takes its date
# (SOURCE_DATE_EPOCH) from the last commit as scripts/release does; the
# second in a plain copy of the files, given that date. Both hold the
# checkout's files as they stand (tracked, and untracked but not ignored),
# so a change not yet committed is built too. Everything stays in
# build-release-check/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
source "$root/scripts/lib/checks.sh"

work=$root/build-release-check

fail() {
    echo "        $*" >&2
    return 1
}

# copy_checkout FOLDER: the checkout's files as they stand, without the
# build folders and without .git.
copy_checkout() {
    local target=$1
    mkdir -p "$target"
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
        tar --null -T - -cf -) | tar -x -C "$target"
}

# clone_checkout FOLDER: a fresh clone, with the changes not yet committed.
clone_checkout() {
    local target=$1
    git clone -q --no-hardlinks "$root" "$target" && copy_checkout "$target" &&
        (cd "$root" && git ls-files -z --deleted) | (cd "$target" && xargs -0 -r rm -f --)
}

# build_release clone|copy FOLDER [scripts/release options]: scripts/release
# inside a clone or a copy of the checkout, its log beside it.
build_release() {
    local kind=$1 copy=$2 status=0
    shift 2
    rm -rf "$copy"
    if [ "$kind" = clone ]; then
        clone_checkout "$copy" || return 1
        env -u SOURCE_DATE_EPOCH bash "$copy/scripts/release" "$@" >"$copy.log" 2>&1 || status=$?
    else
        copy_checkout "$copy" || return 1
        SOURCE_DATE_EPOCH=$epoch bash "$copy/scripts/release" "$@" >"$copy.log" 2>&1 || status=$?
    fi
    [ $status -eq 0 ] || { tail -n 30 "$copy.log" >&2; fail "scripts/release failed in $copy (exit $status)"; }
}

# Both builds wrote the same files with the same bytes; where an archive
# differs, the files inside it that differ.
same_bytes() {
    local one=$1 two=$2 name status=0
    [ -n "$(cd "$two" && ls | grep -vx SHA256SUMS)" ] || fail "the second build wrote no archive"
    for name in $(cd "$two" && ls | grep -vx SHA256SUMS); do
        [ -e "$one/$name" ] || { status=1; echo "        $name: only the second build wrote it" >&2; continue; }
        cmp -s "$one/$name" "$two/$name" && continue
        status=1
        echo "        $name differs" >&2
        local a=$work/differ/one/$name b=$work/differ/two/$name
        rm -rf "$a" "$b"
        mkdir -p "$a" "$b"
        unpack "$one/$name" "$a" && unpack "$two/$name" "$b" &&
            diff -r --brief --no-dereference "$a" "$b" | sed 's/^/          /' >&2 || true
    done
    return $status
}

unpack() {
    case $1 in
        *.zip) python3 -m zipfile -e "$1" "$2" ;;
        *.tar.gz) tar -xzf "$1" -C "$2" ;;
        *) true ;;
    esac
}

# The archives' names, and SHA256SUMS beside them.
archives_named() {
    local expected actual
    expected=$(printf '%s\n' SHA256SUMS "grovelink-netharvest-$version-linux-$(uname -m).tar.gz" \
        "grovelink-netharvest-$version-win32.zip" "grovelink-netharvest-$version-win64.zip" "${wheel##*/}" | sort)
    actual=$(cd "$dist" && ls | sort)
    [ "$actual" = "$expected" ] || fail "dist holds [$(echo $actual)], not [$(echo $expected)]"
    (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "dist/SHA256SUMS does not match the archives"
}

# holds_files PLATFORM: the files a host needs are in the unpacked archive,
# and the checksums inside it match every file.
holds_files() {
    local platform=$1 top=$unpacked/grovelink-netharvest-$version-$1 file missing=() expected
    local docs=share/doc/grovelink_netharvest
    expected=(SHA256SUMS include/grovelink.h include/netharvest.h include/main1_export.h
        lib/cmake/grovelink_netharvest/grovelink_netharvestConfig.cmake
        lib/cmake/grovelink_netharvest/grovelink_netharvestConfigVersion.cmake
        "$docs/README.md" "$docs/docs/grovelink.md" "$docs/docs/netharvest.md" "$docs/docs/windows.md"
        "$docs/examples/grovelink/job.meta" "$docs/examples/netharvest/job.meta")
    case $platform in
        win*) expected+=(bin/grovelink.dll bin/netharvest.dll bin/main1-host.exe lib/grovelink.def lib/netharvest.def
            lib/grovelink.lib lib/netharvest.lib lib/libgrovelink.dll.a lib/libnetharvest.dll.a) ;;
        *) expected+=(bin/main1-host "lib/libgrovelink.so.$version" "lib/libnetharvest.so.$version"
            "lib/libgrovelink.so.$major" lib/libgrovelink.so "lib/libnetharvest.so.$major" lib/libnetharvest.so) ;;
    esac
    for file in "${expected[@]}"; do [ -e "$top/$file" ] || missing+=("$file"); done
    [ ${#missing[@]} -eq 0 ] || fail "missing in the $platform archive: ${missing[*]}"
    (cd "$top" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS of the $platform archive does not match"
    [ "$(wc -l <"$top/SHA256SUMS")" -eq "$(cd "$top" && find . -type f ! -name SHA256SUMS | wc -l)" ] ||
        fail "SHA256SUMS of the $platform archive does not list every file"
}

# Every entry of every archive carries the commit's date, and the tar
# entries belong to 0:0.
fixed_dates() {
    python3 - "$epoch" "$dist"/*.zip "$dist"/*.whl "$dist"/*.tar.gz <<'EOF'
import sys, tarfile, time, zipfile
epoch, wrong = int(sys.argv[1]), []
for archive in sys.argv[2:]:
    if archive.endswith((".zip", ".whl")):
        date = time.gmtime(epoch)[:5]
        wrong += [f"{archive}: {i.filename} {i.date_time}" for i in zipfile.ZipFile(archive).infolist()
                  if i.date_time[:5] != date or abs(i.date_time[5] - time.gmtime(epoch)[5]) > 1]
    else:
        wrong += [f"{archive}: {m.name} {m.mtime} {m.uid}:{m.gid} {m.uname}:{m.gname}" for m in tarfile.open(archive)
                  if (m.mtime, m.uid, m.gid, m.uname, m.gname) != (epoch, 0, 0, "", "")]
for line in wrong[:5]:
    print("        " + line, file=sys.stderr)
sys.exit(1 if wrong else 0)
EOF
}

# version_resource ARCH: each DLL's version resource names the project's
# version as file and product version, and the DLL's own name.
version_resource() {
    local arch=$1 tool dll text
    case $arch in win32) tool=i686-w64-mingw32-windres ;; *) tool=x86_64-w64-mingw32-windres ;; esac
    for dll in grovelink netharvest; do
        text=$("$tool" -i "$unpacked/grovelink-netharvest-$version-$arch/bin/$dll.dll" -O rc 2>&1) ||
            { fail "$dll.dll: $text"; return 1; }
        local comma=${version//./, } line
        for line in "FILEVERSION $comma, 0" "PRODUCTVERSION $comma, 0" "\"FileVersion\", \"$version\"" \
            "\"ProductVersion\", \"$version\"" "\"OriginalFilename\", \"$dll.dll\"" "\"FileDescription\", \"$dll: "; do
            grep -qF "$line" <<<"$text" || { fail "$arch $dll.dll: no $line in its version resource"; return 1; }
        done
    done
}

# import_libraries ARCH: NAME.lib and libNAME.dll.a define the symbol a host
# calls (_main1@4 on 32-bit: __stdcall with 4 bytes of arguments; main1 on
# 64-bit) and import it from NAME.dll by the DLL's export name, main1; the
# .def files say the same.
import_libraries() {
    local arch=$1 prefix symbol top=$unpacked/grovelink-netharvest-$version-$1 dll file names
    case $arch in
        win32) prefix=i686-w64-mingw32 symbol=_main1@4 ;;
        *) prefix=x86_64-w64-mingw32 symbol=main1 ;;
    esac
    for dll in grovelink netharvest; do
        grep -qx "LIBRARY $dll.dll" "$top/lib/$dll.def" && grep -qx "    ${symbol#_}" "$top/lib/$dll.def" ||
            { fail "$arch $dll.def does not export ${symbol#_} from $dll.dll"; return 1; }
        for file in "$dll.lib" "lib$dll.dll.a"; do
            names=$("$prefix-nm" "$top/lib/$file" | awk '($2 == "T" || $2 == "I") && $3 ~ /main1/ { print $2, $3 }' | sort | tr '\n' ' ')
            [ "$names" = "I __imp_$symbol T $symbol " ] || { fail "$arch $file defines [$names], not __imp_$symbol and $symbol"; return 1; }
            "$prefix-objdump" -s -j '.idata$7' "$top/lib/$file" | grep -q "$dll\.dll" ||
                { fail "$arch $file does not name $dll.dll"; return 1; }
            # The name imported: a hint (2 bytes) and "main1" with its NUL.
            [ "$("$prefix-objdump" -s -j '.idata$6' "$top/lib/$file" | awk '/^ 0000 / { print $2 $3 }')" = 01006d61696e3100 ] ||
                { fail "$arch $file does not import the name main1"; return 1; }
        done
    done
}

# linked_hosts ARCH: the C hosts of docs/windows.md build against the
# archive, with -Werror; the one linked through each import library imports
# main1 from the DLL, and the one that loads by name imports no DLL of ours.
linked_hosts() {
    local arch=$1 compiler top=$unpacked/grovelink-netharvest-$version-$1 out=$work/hosts/$1 dll table
    case $arch in win32) compiler=i686-w64-mingw32-gcc ;; *) compiler=x86_64-w64-mingw32-gcc ;; esac
    rm -rf "$out"
    mkdir -p "$out"
    local flags=(-std=c11 -O2 -Wall -Wextra -Werror -pedantic)
    for dll in grovelink netharvest; do
        "$compiler" "${flags[@]}" -I"$top/include" -o "$out/linked-$dll-lib.exe" "$root/tests/hosts/linked.c" "$top/lib/$dll.lib" &&
            "$compiler" "${flags[@]}" -I"$top/include" -o "$out/linked-$dll-dll-a.exe" "$root/tests/hosts/linked.c" -L"$top/lib" -l"$dll" ||
            { fail "the linked host does not build against $arch $dll"; return 1; }
        for file in "$out/linked-$dll-lib.exe" "$out/linked-$dll-dll-a.exe"; do
            table=$("${compiler%gcc}objdump" -p "$file" | awk -v d="$dll.dll" '/DLL Name:/ { on = ($3 == d) } on')
            grep -Eq '^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+main1$' <<<"$table" ||
                { fail "$(basename "$file") does not import main1 from $dll.dll"; return 1; }
        done
    done
    "$compiler" "${flags[@]}" -o "$out/by-name.exe" "$root/tests/hosts/by_name.c" ||
        { fail "the host that loads by name does not build for $arch"; return 1; }
    ! "${compiler%gcc}objdump" -p "$out/by-name.exe" | grep -Eq 'DLL Name: (grovelink|netharvest)' ||
        fail "by-name.exe imports a DLL of ours"
}

# The Linux archive: SONAME and version, only main1 exported, and a C host
# that finds it with find_package and runs the example jobs as main1-host
# from the same archive does.
linux_archive() {
    local top=$unpacked/grovelink-netharvest-$version-linux-$(uname -m) library soname exported
    for library in grovelink netharvest; do
        soname=$(readelf -d "$top/lib/lib$library.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
        [ "$soname" = "lib$library.so.$major" ] || { fail "lib$library.so.$version: SONAME '$soname'"; return 1; }
        exported=$(nm -D --defined-only "$top/lib/lib$library.so.$version" | awk '$2 == "T" { print $3 }')
        [ "$exported" = main1 ] || { fail "lib$library.so exports [$(echo $exported)], not [main1]"; return 1; }
    done
}

linux_find_package() {
    local top=$unpacked/grovelink-netharvest-$version-linux-$(uname -m) out=$work/linux-host library
    rm -rf "$out"
    cmake -S "$root/tests/install" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$top" \
        -DHOSTS="$root/tests/hosts" >"$out.log" 2>&1 && cmake --build "$out/build" >>"$out.log" 2>&1 ||
        { tail -n 20 "$out.log" >&2; fail "the find_package host does not build against the Linux archive"; return 1; }
    for library in grovelink netharvest; do
        mkdir -p "$out/$library" "$out/$library-expected"
        cp "$root/examples/$library"/* "$out/$library/"
        cp "$root/examples/$library"/* "$out/$library-expected/"
        (cd "$out/$library-expected" && "$top/bin/main1-host" "$top/lib/lib$library.so" job.meta) >/dev/null &&
            (cd "$out/$library" && LD_LIBRARY_PATH=$top/lib "$out/build/linked_${library}_c" job.meta) >/dev/null ||
            { fail "the $library example job failed"; return 1; }
        diff -r "$out/$library-expected" "$out/$library" >&2 || { fail "the find_package host wrote other files"; return 1; }
    done
}

# The wheel's libraries are the Linux archive's, byte for byte, beside the
# companion library, and its RECORD lists every file with its checksum.
wheel_contents() {
    python3 - "$wheel" "$unpacked/grovelink-netharvest-$version-linux-$(uname -m)/lib" <<'EOF'
import base64, hashlib, sys, zipfile
from pathlib import Path
wheel, archive_lib = zipfile.ZipFile(sys.argv[1]), Path(sys.argv[2])
names, wrong = wheel.namelist(), []
for library in ("libgrovelink.so", "libnetharvest.so"):
    name = f"grovelink_netharvest/lib/{library}"
    if name not in names or wheel.read(name) != (archive_lib / library).read_bytes():
        wrong.append(f"{name} is not the Linux archive's lib/{library}")
if "grovelink_netharvest/lib/libpython_companion.so" not in names:
    wrong.append("no companion library")
record = next(n for n in names if n.endswith(".dist-info/RECORD"))
listed = set()
for line in wheel.read(record).decode().splitlines():
    name, digest, size = line.rsplit(",", 2)
    listed.add(name)
    if name != record:
        data = wheel.read(name)
        expected = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        if (digest, size) != (expected, str(len(data))):
            wrong.append(f"RECORD: {name}")
wrong += [f"RECORD leaves out {name}" for name in names if name not in listed]
for line in wrong:
    print("        " + line, file=sys.stderr)
sys.exit(1 if wrong else 0)
EOF
}

# The wheel installed, with nothing else, into a fresh virtual environment
# that sees the system's numpy and matplotlib; the README's snippet then
# runs as written, in a folder outside the checkout that holds this
# environment as .venv and the example jobs, with no library named in the
# environment: the package runs the libraries its wheel carries.
wheel_installs_and_runs() {
    local folder=$work/wheel-install found
    rm -rf "$folder"
    mkdir -p "$folder"
    cp -r "$root/examples" "$folder/examples"
    /usr/bin/python3 -m venv --system-site-packages "$folder/.venv" &&
        "$folder/.venv/bin/python" -m pip install --quiet --no-index --disable-pip-version-check "$wheel" ||
        { fail "the wheel does not install into a fresh virtual environment"; return 1; }
    python3 "$root/python/tests/doc_snippets.py" "$root/README.md" sh >"$folder/readme.sh"
    [ -s "$folder/readme.sh" ] || { fail "the README has no tested shell snippet"; return 1; }
    (cd "$folder" && env -u GROVELINK_LIBRARY -u NETHARVEST_LIBRARY -u PYTHONPATH bash -euo pipefail readme.sh) \
        >"$folder.log" 2>&1 || { tail -n 20 "$folder.log" >&2; fail "the README's snippet fails"; return 1; }
    found=$(cd "$folder" && env -u GROVELINK_LIBRARY .venv/bin/python -c \
        'import grovelink_netharvest as g; print(g.find_library("grovelink"))')
    [[ $found == "$folder"/.venv/lib/*/site-packages/grovelink_netharvest/lib/libgrovelink.so ]] ||
        fail "the installed package runs $found, not the library its wheel carries"
}

# ---------------------------------------------------------------- the run

total_start=$(now)
echo "-- tools"
ensure_packages git cmake ninja-build g++ python3 binutils g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
    python3-venv python3-pip python3-numpy python3-matplotlib >/dev/null
epoch=$(git -C "$root" log -1 --format=%ct)
rm -rf "$work"
mkdir -p "$work"

echo "-- two builds in two folders"
# Folders of different names and depths, so that no path of either build
# can hide in the files.
one=$work/one/grovelink-netharvest
two=$work/second-build/another-folder/checkout
# The second build makes the product alone, the 32-bit DLLs' archive: the
# same compilers, flags and archive writer as every other archive, so a path
# or a date that leaked into one would leak into it too.
if check "scripts/release in a fresh clone (${one#"$root"/})" build_release clone "$one" &&
    check "scripts/release --only win32 again in a copy in another folder (${two#"$root"/})" \
        build_release copy "$two" --only win32; then
    check "the second build wrote the same archive, byte for byte" same_bytes "$one/dist" "$two/dist"
fi

if [ -d "$one/dist" ]; then
    dist=$one/dist
    version=$(cat "$one/build-release/linux-$(uname -m)/project-version.txt")
    major=${version%%.*}
    wheel=$dist/grovelink_netharvest-$version-py3-none-linux_$(uname -m).whl
    unpacked=$work/unpacked
    mkdir -p "$unpacked"
    for archive in "$dist"/*.zip "$dist"/*.tar.gz; do unpack "$archive" "$unpacked"; done

    echo "-- what the archives of version $version hold"
    check "dist: the three archives, the wheel and SHA256SUMS" archives_named
    for platform in win32 win64 "linux-$(uname -m)"; do
        check "$platform: libraries, headers, import libraries, CMake package, docs, examples; SHA256SUMS" holds_files "$platform"
    done
    check "every entry dated $(date -u -d "@$epoch" '+%F %T') UTC (the commit), tar entries owned by 0:0" fixed_dates
    for arch in win32 win64; do
        check "$arch DLLs: version $version in the version resource" version_resource "$arch"
        check "$arch .def, .lib and .dll.a: the host's main1 imports the export main1" import_libraries "$arch"
        check "$arch C hosts build against the archive: linked (each import library) and by name" linked_hosts "$arch"
    done
    check "Linux libraries: SONAME lib*.so.$major, only main1 exported" linux_archive
    check "Linux archive: a C host finds it with find_package and runs the example jobs" linux_find_package
    check "wheel: the Linux archive's libraries and the companion; RECORD lists every file" wheel_contents
    check "wheel: installs into a fresh virtual environment, where the README's snippet runs" wheel_installs_and_runs
fi

report_checks release "$total_start"

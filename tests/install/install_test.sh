#!/usr/bin/env bash
# `cmake --install` into a fresh folder, then what a host's developer does
# with the installed copy: a C and a C++ host find the libraries with
# find_package, link them and run the example jobs, which must write the same
# files as main1-host with the build's own libraries; and the Python package,
# pointed at the installed libraries, runs a job.
#
#   install_test.sh BUILD SOURCE WORK VERSION MAJOR HOST GROVELINK NETHARVEST PYTHON GENERATOR
set -euo pipefail
build=$1 source=$2 work=$3 version=$4 major=$5 host=$6 grovelink=$7 netharvest=$8 python=$9 generator=${10}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

for file in include/grovelink.h include/netharvest.h include/main1_export.h bin/main1-host \
    lib/cmake/grovelink_netharvest/grovelink_netharvestConfig.cmake; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for library in grovelink netharvest; do
    # libNAME.so -> libNAME.so.MAJOR (the SONAME) -> libNAME.so.VERSION
    [ "$(readlink "$prefix/lib/lib$library.so")" = "lib$library.so.$major" ] &&
        [ "$(readlink "$prefix/lib/lib$library.so.$major")" = "lib$library.so.$version" ] ||
        fail "lib$library.so and lib$library.so.$major do not lead to lib$library.so.$version"
    soname=$(readelf -d "$prefix/lib/lib$library.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "lib$library.so.$major" ] || fail "lib$library.so.$version has SONAME '$soname', not lib$library.so.$major"
done

cmake -S "$source/tests/install" -B "$work/host" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DHOSTS="$source/tests/hosts" >"$work/host.log" 2>&1 &&
    cmake --build "$work/host" >>"$work/host.log" 2>&1 || { cat "$work/host.log"; exit 1; }
found=$(cat "$work/host/found-version.txt")
[ "$found" = "$version" ] || fail "find_package found version $found, not $version"

# run_example EXAMPLE FOLDER COMMAND...: a copy of the example job in FOLDER, run there.
run_example() {
    local example=$1 folder=$2
    shift 2
    mkdir -p "$folder"
    cp "$source/examples/$example"/* "$folder/"
    (cd "$folder" && "$@" job.meta) >"$folder.log" 2>&1 || { fail "$* job.meta in $folder: exit $?"; cat "$folder.log"; }
}

for library in grovelink netharvest; do
    case $library in grovelink) built=$grovelink ;; netharvest) built=$netharvest ;; esac
    expected=$work/expected-$library
    run_example "$library" "$expected" "$host" "$built"
    [ "$(ls "$expected" | wc -l)" -gt "$(ls "$source/examples/$library" | wc -l)" ] ||
        fail "the $library example wrote no file"
    for language in c cpp; do
        program=$work/host/linked_${library}_$language
        needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(lib'"$library"'[^]]*\)\]/\1/p')
        [ "$needed" = "lib$library.so.$major" ] || fail "$(basename "$program") needs '$needed', not lib$library.so.$major"
        run_example "$library" "$work/$library-$language" env LD_LIBRARY_PATH="$prefix/lib" "$program"
        diff -r "$expected" "$work/$library-$language" >/dev/null ||
            fail "$(basename "$program") with the installed library wrote other files than main1-host with the build's"
    done
done

# The Python package with the installed libraries.
if ! GROVELINK_LIBRARY="$prefix/lib/libgrovelink.so" PYTHONPATH="$source/python" PYTHONDONTWRITEBYTECODE=1 \
    "$python" -m grovelink_netharvest cluster "$source/examples/grovelink/points.txt" --method average --clusters 3 \
    >"$work/python.log" 2>&1; then
    fail "the Python package with GROVELINK_LIBRARY=$prefix/lib/libgrovelink.so"
    cat "$work/python.log"
fi

echo "installed into $prefix: $failures failures"
[ $failures -eq 0 ]

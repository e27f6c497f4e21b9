# shellcheck shell=bash
# Running 32-bit x86 code on this machine: natively, through qemu-i386, or
# the substitute run against a 32-bit Linux build.
# Part of scripts/test.d/windows.sh, which sources it after its own helpers
# (step, fail, quietly, undo_later) and settings.

# Which program the kernel actually runs when asked to start a 32-bit x86
# program: the program itself, an emulator registered in binfmt_misc
# (qemu-i386), or nothing. The probe is a tiny static 32-bit program that
# waits for a signal; while it waits, /proc/PID/exe names what runs.
i386_runner() {
    local dir pid exe="" self tries
    dir=$(mktemp -d)
    printf '.globl _start\n_start:\n\tmovl $29, %%eax\n\tint $0x80\n\tjmp _start\n' >"$dir/probe.s"
    if ! { as --32 -o "$dir/probe.o" "$dir/probe.s" && ld -m elf_i386 -o "$dir/probe" "$dir/probe.o"; } >/dev/null 2>&1; then
        rm -rf "$dir"
        echo none
        return
    fi
    self=$(readlink /proc/$$/exe)
    "$dir/probe" 2>/dev/null &
    pid=$!
    for tries in $(seq 100); do
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || exe=""
        [ -n "$exe" ] && [ "$exe" != "$self" ] && break
        # A probe that could not start has ended: gone, or a zombie.
        [ -r "/proc/$pid/stat" ] || break
        [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ] || break
        sleep 0.05
    done
    { kill "$pid" && wait "$pid"; } 2>/dev/null || true
    rm -rf "$dir"
    case $exe in
        "$dir/probe") echo kernel ;;
        "" | "$self") echo none ;;
        *) echo emulator ;;
    esac
}

# The enabled binfmt_misc entries that hand 32-bit x86 programs to qemu.
qemu_i386_entries() {
    local entry
    for entry in /proc/sys/fs/binfmt_misc/*; do
        case $(basename "$entry") in register | status) continue ;; esac
        if grep -qx enabled "$entry" 2>/dev/null && grep -q '^interpreter .*qemu-i386' "$entry" 2>/dev/null; then
            echo "$entry"
        fi
    done
}

# Whether the kernel itself runs 32-bit x86 programs. Where qemu-i386 is
# registered it takes every 32-bit program first, so its entries are switched
# off for the moment of the probe (as root) and on again at once, and at the
# latest when the script exits.
kernel_runs_i386() {
    local runner entries entry
    runner=$(i386_runner)
    [ "$runner" = emulator ] || { [ "$runner" = kernel ]; return; }
    [ "$(id -u)" -eq 0 ] || return 1
    entries=$(qemu_i386_entries)
    [ -n "$entries" ] || return 1
    for entry in $entries; do
        undo_later "echo 1 >$(printf %q "$entry")"
        echo 0 >"$entry"
    done
    runner=$(i386_runner)
    undo_all
    [ "$runner" = kernel ]
}

# Whether the emulated machine can be used: an x86_64 machine with QEMU, and
# either its image in the cache or root to make it. WINDOWS_NO_EMULATION=1
# says no (to try the substitute).
can_emulate() {
    [ "${WINDOWS_NO_EMULATION:-}" != 1 ] || return 1
    [ "$(uname -m)" = x86_64 ] || return 1
    guest_image_ready || [ "$(id -u)" -eq 0 ]
}

ensure_guest_image() {
    ensure_packages qemu-system-x86 debootstrap e2fsprogs
    guest_image_ready && return 0
    guest_build_image
}

# Makes 32-bit x86 Linux programs run: natively, or through qemu-i386
# registered in binfmt_misc (as root, for the length of the script).
ensure_i386_programs_run() {
    kernel_runs_i386 && return 0
    [ -z "$(qemu_i386_entries)" ] || return 0
    local misc=/proc/sys/fs/binfmt_misc
    if [ "$(id -u)" -ne 0 ]; then
        echo "32-bit programs cannot run: register qemu-i386 in binfmt_misc as root" >&2
        return 1
    fi
    if [ ! -e "$misc/register" ]; then
        mount -t binfmt_misc binfmt_misc "$misc"
        undo_later "umount $misc"
    fi
    if [ "$(cat "$misc/status")" != enabled ]; then
        echo 1 >"$misc/status"
        undo_later "echo 0 >$misc/status"
    fi
    if [ -e "$misc/qemu-i386" ]; then
        echo 1 >"$misc/qemu-i386"
        undo_later "echo 0 >$misc/qemu-i386"
    else
        echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
            >"$misc/register"
        undo_later "echo -1 >$misc/qemu-i386"
    fi
    [ "$(i386_runner)" = emulator ] || { fail "qemu-i386 registered, but 32-bit programs still do not run"; return 1; }
    echo "        registered qemu-i386 in binfmt_misc until the script ends"
}

# run_cases LINE_END HOST_COMMAND LIBRARY_FOLDER GROVELINK_FILE NETHARVEST_FILE
run_cases() {
    local line_end=$1 host=$2 libraries=$3 grovelink=$4 netharvest=$5
    local -a environment=("CASE_DIR=$root/tests/cases" "CASE_HOST=$host" "CASE_LINE_END=$line_end"
        "CASE_GROVELINK=$libraries/$grovelink")
    if [ -f "$libraries/$netharvest" ]; then
        environment+=("CASE_NETHARVEST=$libraries/$netharvest")
    fi
    env "${environment[@]}" "$native/tests/case_table" --gtest_brief=1 </dev/null
}

build_linux32() {
    quietly configure_and_build "$linux32" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i686.cmake"
}

linux32_host_runs() {
    local status=0
    [[ $(objdump -f "$linux32/host/main1-host") == *"file format elf32-i386"* ]] ||
        { fail "main1-host of build-linux32 is not a 32-bit x86 program"; return 1; }
    "$linux32/host/main1-host" >/dev/null 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "the 32-bit main1-host does not run (exit $status, usage expects 2)"
}

# The recipe of the test machine's disk image: a whole x86_64 computer that
# QEMU emulates in software (no KVM needed), booting a stock Debian kernel,
# whose IA-32 emulation is on, with 32-bit Wine and a 32-bit Wine prefix in
# its disk. It runs 32-bit Windows programs on a machine whose own kernel
# cannot run 32-bit x86 code. scripts/lib/guest.sh starts it.
#
# The image is made from the Debian mirror and release that apt on this
# machine uses, once per recipe: it is cached under $guest_cache, in a folder
# named by a hash of this file, so a change to the recipe makes a new image
# and a machine keeps the image from one test run to the next. Every step has
# a time limit; the downloads (debootstrap, then apt-get in the image) are
# tried again as with_retries (common.sh) does; a failed step leaves its log
# in $guest_cache/building.
# Source after common.sh and guest.sh.

guest_cache=${GUEST_CACHE:-/var/cache/grovelink-netharvest/windows-guest}
guest_recipe=${BASH_SOURCE[0]}
# Inside the image: where its Wine prefix is.
guest_wineprefix=/root/wineprefix

# The packages of the image, beyond Debian's minimal base: a kernel with its
# initramfs tools, 32-bit Wine, and ctest for the cross-built tests.
guest_packages=(linux-image-amd64 initramfs-tools kmod wine wine32:i386 cmake)

guest_key() { sha256sum "$guest_recipe" | cut -c1-16; }
guest_image_folder() { echo "$guest_cache/$(guest_key)"; }
guest_image_ready() { [ -f "$(guest_image_folder)/ready" ]; }

# The mirror and release of this machine's own Debian packages, as apt knows them.
guest_mirror() {
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    apt-cache policy | awk -v suite="$codename/main" '$3 == suite && $4 == "amd64" && $5 == "Packages" { print $2; exit }'
}

# PID 1 of the machine. It mounts the shared folder, runs the job named on the
# kernel command line (guest_job=PATH, relative to the shared folder) with the
# console as its output, writes the job's exit status into the file "status"
# beside it and switches the machine off.
guest_init_script() {
    cat <<'EOF'
#!/bin/sh
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
# The initramfs hands over /dev, /proc and /sys already mounted.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
hostname guest
ip link set lo up 2>/dev/null
job=$(tr ' ' '\n' </proc/cmdline | sed -n 's/^guest_job=//p')
modprobe 9pnet_virtio && modprobe 9p &&
    mkdir -p /share &&
    mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /share ||
    echo "guest: cannot mount the shared folder"
if [ -n "$job" ] && [ -f "/share/$job" ]; then
    echo "guest: running $job"
    status=0
    sh "/share/$job" </dev/null || status=$?
    echo "$status" >"$(dirname "/share/$job")/status"
    echo "guest: job ended with status $status"
else
    echo "guest: no job (guest_job=$job)"
fi
sync
umount /share 2>/dev/null
# A clean file system: the image is left as it was made.
mount -o remount,ro / 2>/dev/null
echo o >/proc/sysrq-trigger
sleep 60
EOF
}

# guest_build_image: makes the image in a new folder and moves it into place
# when it is complete; a half-made image is never used.
guest_build_image() {
    local final work rootfs mirror suite log
    final=$(guest_image_folder)
    mkdir -p "$guest_cache"
    # Images of other recipes, and half-made ones, are not needed any more.
    find "$guest_cache" -mindepth 1 -maxdepth 1 -type d ! -path "$final" -exec rm -rf {} +
    work=$guest_cache/building
    rm -rf "$work" "$final"
    mkdir -p "$work"
    rootfs=$work/rootfs
    log=$work/build.log
    mirror=$(guest_mirror)
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    [ -n "$mirror" ] && [ -n "$suite" ] || { echo "no Debian mirror found in apt's sources" >&2; return 1; }
    echo "        building the test machine's image from $mirror $suite (log: $log)"

    with_retries "downloading the test machine's Debian base system (debootstrap from $mirror)" \
        guest_logged "$log" guest_debootstrap "$rootfs" "$suite" "$mirror" || return 1

    # dpkg without fsync (the image is made in one go and thrown away when it
    # fails), no services started, and a small initramfs that loads only what
    # this machine's disk needs (the 9p modules come from the disk itself).
    echo force-unsafe-io >"$rootfs/etc/dpkg/dpkg.cfg.d/unsafe-io"
    printf '#!/bin/sh\nexit 101\n' >"$rootfs/usr/sbin/policy-rc.d"
    chmod +x "$rootfs/usr/sbin/policy-rc.d"
    mkdir -p "$rootfs/etc/initramfs-tools/conf.d"
    echo MODULES=list >"$rootfs/etc/initramfs-tools/conf.d/modules-list"
    printf '%s\n' virtio_pci virtio_blk ext4 >"$rootfs/etc/initramfs-tools/modules"
    guest_init_script >"$rootfs/sbin/guest-init"
    chmod +x "$rootfs/sbin/guest-init"

    # The chroot's /proc, /sys and /dev are mounted in a mount namespace of
    # their own, so they vanish with it on every exit path.
    guest_logged "$log" timeout 1800 unshare --mount --propagation private -- \
        env download_attempts="$download_attempts" download_wait="$download_wait" \
        bash -ec "$(declare -f with_retries chroot_apt_get chroot_download_and_install chroot_install)
            chroot_install \"\$@\"" chroot_install "$rootfs" "${guest_packages[@]}" || return 1

    local kernels initrds
    kernels=("$rootfs"/boot/vmlinuz-*)
    initrds=("$rootfs"/boot/initrd.img-*)
    [ ${#kernels[@]} -eq 1 ] && [ -f "${kernels[0]}" ] && [ ${#initrds[@]} -eq 1 ] && [ -f "${initrds[0]}" ] ||
        { echo "expected one kernel and one initrd in the image's /boot" >&2; return 1; }
    cp "${kernels[0]}" "$work/vmlinuz"
    cp "${initrds[0]}" "$work/initrd.img"

    guest_logged "$log" timeout 600 mkfs.ext4 -q -F -L guest -d "$rootfs" "$work/root.img" 6G || return 1
    rm -rf "$rootfs"

    # The Wine prefix is made once, in the machine itself, and kept in the image.
    local share
    share=$(mktemp -d)
    cat >"$share/job.sh" <<EOF
set -e
export WINEPREFIX=$guest_wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wineboot --init
wineserver -w
test -f $guest_wineprefix/system.reg
EOF
    if ! guest_boot "$work" "$share" job.sh 900 write; then
        cp "$share/console.log" "$work/prefix.log" 2>/dev/null || true
        guest_report_failure "$work/prefix.log"
        rm -rf "$share"
        return 1
    fi
    cp "$share/console.log" "$work/prefix.log"
    rm -rf "$share"
    date -u +%FT%TZ >"$work/ready"
    mv "$work" "$final"
}

# guest_debootstrap ROOTFS SUITE MIRROR: one try at the base system; what a
# failed try left is removed first.
guest_debootstrap() {
    rm -rf "$1"
    timeout 1200 debootstrap --variant=minbase --arch=amd64 "$2" "$1" "$3"
}

# chroot_apt_get ROOTFS ARGUMENTS...: apt-get in the image, as its root.
chroot_apt_get() {
    local rootfs=$1
    shift
    chroot "$rootfs" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive apt-get "$@"
}

# chroot_download_and_install ROOTFS PACKAGES...: one try at the package
# lists and the packages.
chroot_download_and_install() {
    local rootfs=$1
    shift
    chroot_apt_get "$rootfs" update -qq &&
        chroot_apt_get "$rootfs" install -y -qq --no-install-recommends -o Dpkg::Options::=--force-confold "$@"
}

# chroot_install ROOTFS PACKAGES...: run in its own mount namespace, with
# with_retries and its settings passed along; the downloads are tried again
# as everywhere else.
chroot_install() {
    local rootfs=$1
    shift
    mount -t proc proc "$rootfs/proc"
    mount -t sysfs sysfs "$rootfs/sys"
    mount --rbind /dev "$rootfs/dev"
    chroot "$rootfs" dpkg --add-architecture i386
    with_retries "installing the packages of the test machine" chroot_download_and_install "$rootfs" "$@"
    chroot_apt_get "$rootfs" clean
    rm -rf "$rootfs"/var/lib/apt/lists/*
    rm -f "$rootfs/usr/sbin/policy-rc.d"
}

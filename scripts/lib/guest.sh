# guest_logged LOG COMMAND...: appends the command's output to LOG; on failure
# shows where the log is and its last lines.
guest_logged() {
    local log=$1 status=0
    shift
    echo "\$ $*" >>"$log"
    "$@" >>"$log" 2>&1 </dev/null || status=$?
    if [ $status -ne 0 ]; then
        echo "$* failed with status $status" >>"$log"
        guest_report_failure "$log"
    fi
    return $status
}

guest_report_failure() {
    echo "        the last lines of $1:" >&2
    tail -n 40 "$1" 2>/dev/null | sed 's/^/        | /' >&2 || true
}

# guest_boot IMAGE_FOLDER SHARE JOB SECONDS [write]: starts the
# machine with SHARE as its shared folder and runs SHARE/JOB (a path relative
# to SHARE), within SECONDS. The console goes to the file console.log beside
# the job. Without "write" the image is left unchanged. Succeeds when the job
# exited 0.
# The machine's processors; the suite inside runs as many checks at once.
guest_processors=2

guest_boot() {
    local image=$1 share=$2 job=$3 seconds=$4 mode=${5:-}
    local job_folder console status_file
    job_folder=$(dirname "$share/$job")
    console=$job_folder/console.log
    status_file=$job_folder/status
    rm -f "$status_file"
    local -a snapshot=(-snapshot)
    [ "$mode" != write ] || snapshot=()
    timeout -k 10 "$seconds" qemu-system-x86_64 \
        -accel tcg,thread=multi -cpu max,-smap -smp "$guest_processors" -m 4G \
        -nographic -no-reboot -nodefaults -serial stdio -monitor none \
        -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
        -append "console=ttyS0 root=/dev/vda rw init=/sbin/guest-init panic=-1 quiet guest_job=$job" \
        -drive "file=$image/root.img,if=virtio,format=raw,cache=unsafe" "${snapshot[@]}" \
        -virtfs "local,path=$share,mount_tag=share,security_model=none" \
        -net none </dev/null >"$console" 2>&1 || true
    [ -f "$status_file" ] || { echo "the test machine ended without a job status" >>"$console"; return 1; }
    [ "$(cat "$status_file")" = 0 ]
}

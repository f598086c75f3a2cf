#!/usr/bin/env bash
# Runs lslink on Debian's own kernels, booted under qemu-system with software
# emulation, big-endian s390x included. Each guest builds the topology of
# topology.sh and writes its reports; they must equal, byte for byte, the
# reports that this machine's kernel gives of the same topology in an
# isolated namespace, and expected-report, what a correct report of it is.
#   tests/vm/run.sh [BUILD-DIR [GUEST...]]   (default: build-vm, every guest)
# Guests: amd64-6.1 amd64-5.10 arm64-6.1 s390x-6.1. Run as root; needs
# cmake, g++ and the arm64 and s390x cross compilers, qemu-system-x86,
# qemu-system-arm, qemu-system-misc, cpio, xz-utils and iproute2.
# Kernels, busybox-static and iproute2 with its libraries come from Debian's
# archive through a private apt configuration under BUILD-DIR/cache, which
# later runs reuse (remove it to fetch newer packages); the mirror is the
# one the machine's apt uses, or LSLINK_VM_MIRROR. The machine's own apt
# set-up is left as it is. Prints one line per case and "N passed, N failed";
# exits 1 when a case failed, a download included.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath -m "${1:-$root/build-vm}")
[ $# -eq 0 ] || shift
all_guests=(amd64-6.1 amd64-5.10 arm64-6.1 s390x-6.1)
guests=("$@")
[ ${#guests[@]} -gt 0 ] || guests=("${all_guests[@]}")
for guest in "${guests[@]}"; do
    [[ " ${all_guests[*]} " == *" $guest "* ]] || { echo "unknown guest $guest (${all_guests[*]})" >&2; exit 2; }
done
jobs=$(nproc)
guest_timeout=${LSLINK_VM_TIMEOUT:-150}
cache=$build/cache
work=$build/run
rm -rf "$work"
mkdir -p "$cache" "$work"

# step TEXT: the heading of a step, with the seconds since the start.
step() { echo "== $* (at $SECONDS s)"; }
passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok - $1"; }
fail() { failed=$((failed + 1)); echo "FAIL - $1"; }
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
# abort STEP LOG: a step that every case needs failed; each case fails.
abort() {
    echo "$1 failed:"
    [ ! -s "$2" ] || tail -n 30 "$2" | sed 's/^/  /'
    for case in host "${guests[@]}"; do fail "$case (no run: $1 failed)"; done
    finish
    exit 1
}

# Every qemu runs under timeout, started from this shell; on any way out
# both are ended by their own pids.
declare -A guest_of=()
stop_guests() {
    local pid qemu
    for pid in "${!guest_of[@]}"; do
        kill "$pid" 2>/dev/null || true
        qemu=$(cat "$work/${guest_of[$pid]}/qemu.pid" 2>/dev/null) || continue
        if grep -qa qemu-system "/proc/$qemu/cmdline" 2>/dev/null; then kill "$qemu" 2>/dev/null || true; fi
    done
    wait 2>/dev/null || true
}
trap stop_guests EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

deb_arch() { echo "${1%%-*}"; }
triplet_of() {
    case $1 in
    amd64) echo x86_64-linux-gnu ;;
    arm64) echo aarch64-linux-gnu ;;
    s390x) echo s390x-linux-gnu ;;
    esac
}
arches=()
for guest in "${guests[@]}"; do
    [[ " ${arches[*]} " == *" $(deb_arch "$guest") "* ]] || arches+=("$(deb_arch "$guest")")
done
[[ " ${arches[*]} " == *" amd64 "* ]] || arches=(amd64 "${arches[@]}") # the host's expected report

step "static binaries from $root"
for arch in "${arches[@]}"; do
    triplet=$(triplet_of "$arch")
    # The release's builds: CMakePresets.json's, without the tests.
    preset=default
    [ "$arch" = amd64 ] || preset=cross-${triplet%%-*}
    if ! { cmake --preset "$preset" -S "$root" -B "$build/lslink-$arch" -DLSLINK_TESTS=OFF &&
           cmake --build "$build/lslink-$arch" -j "$jobs" --target lslink; } >"$work/build-$arch.log" 2>&1; then
        abort "building lslink for $arch" "$work/build-$arch.log"
    fi
done

step "Debian packages"
apt=$cache/apt
debs=$cache/debs
# packages: the kernel package of each guest, one "GUEST PACKAGE" a line;
# written when every download has succeeded.
if [ ! -f "$cache/packages" ]; then
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    # shellcheck disable=SC2016 # apt's own placeholders
    mirror=${LSLINK_VM_MIRROR:-$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Identifier: Packages' |
        awk '$1 ~ /^(bullseye|bookworm|trixie|forky|sid|oldstable|stable|testing|unstable)$/ { print $2; exit }')}
    [ -n "$mirror" ] || { echo "no Debian mirror in apt's sources; set LSLINK_VM_MIRROR" >"$work/apt.log"; abort "finding a mirror" "$work/apt.log"; }
    rm -rf "$apt" "$debs"
    mkdir -p "$apt/etc/empty" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$debs"
    : >"$apt/state/status"
    cat >"$apt/etc/sources.list" <<EOF
deb [arch=amd64,arm64,s390x signed-by=$keyring] $mirror bookworm main
deb [arch=amd64 signed-by=$keyring] $mirror bullseye main
EOF
    apt_options=(-o Dir::Etc::SourceList="$apt/etc/sources.list" -o Dir::Etc::SourceParts="$apt/etc/empty"
        -o Dir::Etc::Preferences="$apt/etc/empty/none" -o Dir::Etc::PreferencesParts="$apt/etc/empty"
        -o Dir::State="$apt/state" -o Dir::State::status="$apt/state/status" -o Dir::Cache="$apt/cache"
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o Acquire::Languages=none
        -o APT::Sandbox::User=root -o APT::Architecture=amd64
        -o APT::Architectures::=amd64 -o APT::Architectures::=arm64 -o APT::Architectures::=s390x)
    if ! {
        apt-get "${apt_options[@]}" update &&
        apt-cache "${apt_options[@]}" search --names-only \
            '^linux-image-(6\.1|5\.10)\.[0-9]+-[0-9]+-(amd64|arm64|s390x)$' >"$apt/kernels" &&
        # The libraries iproute2 may need; the ones its ip needs are picked
        # from them when the initramfs is made.
        apt-cache "${apt_options[@]}" depends --recurse --no-recommends --no-suggests --no-conflicts \
            --no-breaks --no-replaces --no-enhances iproute2:amd64 iproute2:arm64 iproute2:s390x >"$apt/depends"
    } >"$work/apt.log" 2>&1; then
        abort "looking up packages" "$work/apt.log"
    fi
    wanted=()
    : >"$cache/packages.new"
    for guest in "${all_guests[@]}"; do
        arch=$(deb_arch "$guest") series=${guest#*-}
        kernel=$(cut -d ' ' -f 1 "$apt/kernels" | grep -E "^linux-image-${series//./\\.}\.[0-9]+-[0-9]+-$arch\$" |
            sort -V | tail -n 1) || true
        [ -n "$kernel" ] || { echo "no linux-image-$series.*-$arch" >"$work/apt.log"; abort "looking up packages" "$work/apt.log"; }
        echo "$guest $kernel" >>"$cache/packages.new"
        wanted+=("$kernel:$arch")
    done
    for arch in amd64 arm64 s390x; do
        wanted+=("busybox-static:$arch" "iproute2:$arch")
    done
    # apt-cache names the packages of its own architecture, amd64, bare.
    mapfile -t -O ${#wanted[@]} wanted < <(
        grep -E '^(lib|zlib)[^:]*$' "$apt/depends" | sed 's/$/:amd64/'
        grep -E '^(lib|zlib)[^:]*:(arm64|s390x)$' "$apt/depends")
    mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | sort -u)
    if ! (cd "$debs" && apt-get "${apt_options[@]}" download "${wanted[@]}") >>"$work/apt.log" 2>&1; then
        abort "downloading packages" "$work/apt.log"
    fi
    mv "$cache/packages.new" "$cache/packages"
fi
echo "$(find "$debs" -name '*.deb' | wc -l) packages in $debs"

step "initramfs per architecture"
# in_tree TREE PATH: PATH with its symbolic links followed inside TREE.
in_tree() {
    local tree=$1 path=$2 target hops=0
    while [ -L "$tree$path" ] && [ $hops -lt 20 ]; do
        target=$(readlink "$tree$path")
        case $target in
        /*) path=$target ;;
        *) path=$(dirname "$path")/$target ;;
        esac
        hops=$((hops + 1))
    done
    echo "$path"
}
# add_libraries USERLAND TREE FILE: copies into TREE the loader and the
# shared libraries that FILE needs, and theirs, from where USERLAND has them.
add_libraries() {
    local userland=$1 tree=$2 file=$3 triplet=$4 interp name dir found
    interp=$(readelf -l "$tree$file" | sed -n 's/.*Requesting program interpreter: \(.*\)\]$/\1/p')
    if [ -n "$interp" ] && [ ! -e "$tree$interp" ]; then
        mkdir -p "$tree$(dirname "$interp")"
        cp "$userland$(in_tree "$userland" "$interp")" "$tree$interp"
    fi
    for name in $(readelf -d "$tree$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
        found=""
        for dir in /lib/$triplet /usr/lib/$triplet /lib /usr/lib; do
            [ -e "$userland$dir/$name" ] && { found=$dir/$name; break; }
        done
        [ -n "$found" ] || { echo "$file needs $name, which no package has" >&2; return 1; }
        [ ! -e "$tree$found" ] || continue
        mkdir -p "$tree$(dirname "$found")"
        cp "$userland$(in_tree "$userland" "$found")" "$tree$found"
        add_libraries "$userland" "$tree" "$found" "$triplet"
    done
}
for arch in "${arches[@]}"; do
    userland=$cache/userland-$arch tree=$work/tree-$arch strip=$(triplet_of "$arch")-strip
    [ "$arch" != amd64 ] || strip="strip" # stripped, as the release's binaries are
    if [ ! -f "$userland/.complete" ]; then
        rm -rf "$userland"
        for deb in "$debs"/*_"$arch".deb; do
            case ${deb##*/} in linux-image-*) continue ;; esac
            dpkg -x "$deb" "$userland"
        done
        touch "$userland/.complete"
    fi
    if ! {
        mkdir -p "$tree"/{bin,dev,proc,sys,run,var,iproute2} &&
        cp "$userland/bin/busybox" "$tree/bin/" &&
        cp "$userland/bin/ip" "$tree/iproute2/ip" &&
        add_libraries "$userland" "$tree" /iproute2/ip "$(triplet_of "$arch")" &&
        "$strip" -o "$tree/lslink" "$build/lslink-$arch/lslink" &&
        cp "$here/topology.sh" "$tree/topology.sh" &&
        cp "$here/init" "$tree/init" && chmod 755 "$tree/init" &&
        (cd "$tree" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$work/$arch.cpio"
    } >"$work/tree-$arch.log" 2>&1; then
        abort "making the $arch initramfs" "$work/tree-$arch.log"
    fi
done

# Each guest's kernel and veth module, taken once from its package.
for guest in "${guests[@]}"; do
    kernel=$(awk -v g="$guest" '$1 == g { print $2 }' "$cache/packages")
    dir=$cache/$kernel
    if [ ! -f "$dir/veth.ko" ] && ! {
        rm -rf "$dir" "$dir.unpack" && mkdir -p "$dir" &&
        dpkg -x "$(ls "$debs/${kernel}"_*.deb)" "$dir.unpack" &&
        cp "$dir.unpack"/boot/vmlinuz-* "$dir/vmlinuz" &&
        if [ "$(deb_arch "$guest")" = amd64 ]; then
            # The uncompressed kernel boots by PVH, much faster under
            # emulation than the compressed image's own decompressor.
            offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$dir/vmlinuz" | head -n 1 | cut -d : -f 1) &&
            xz -dc --single-stream <(tail -c +$((offset + 1)) "$dir/vmlinuz") >"$dir/vmlinux"
        fi &&
        cp "$(find "$dir.unpack/lib/modules" -name veth.ko)" "$dir/veth.ko.new" &&
        rm -rf "$dir.unpack" && mv "$dir/veth.ko.new" "$dir/veth.ko"
    } >"$work/kernel-$guest.log" 2>&1; then
        abort "unpacking $kernel" "$work/kernel-$guest.log"
    fi
    mkdir -p "$work/$guest/module"
    cp "$dir/veth.ko" "$work/$guest/module/"
    # The kernel unpacks concatenated archives one after the other.
    { cat "$work/$(deb_arch "$guest").cpio"
      (cd "$work/$guest/module" && echo veth.ko | cpio -o -H newc -R 0:0 --quiet); } >"$work/$guest/initramfs"
done

step "the expected report, on this machine's kernel $(uname -r)"
host_status=0
# shellcheck disable=SC2016 # expanded by the inner shell
unshare --net --mount --propagation private bash -euc '
    mount -t tmpfs tmpfs /run
    mkdir -p /run/netns
    exec sh "$1" "$(command -v ip)" "$2"' sh "$here/topology.sh" "$work/tree-amd64/lslink" \
    >"$work/host.report" 2>"$work/host.stderr" || host_status=$?

step "guests, at most $jobs at once, each within $guest_timeout s"
declare -A started=() seconds=() exit_of=()
launch() {
    local guest=$1 arch qemu console kernel dir
    arch=$(deb_arch "$guest") dir=$work/$1
    kernel=$cache/$(awk -v g="$guest" '$1 == g { print $2 }' "$cache/packages")
    case $arch in
    amd64) qemu=(qemu-system-x86_64 -M pc) console=ttyS0 kernel=$kernel/vmlinux ;;
    arm64) qemu=(qemu-system-aarch64 -M virt -cpu cortex-a57) console=ttyAMA0 kernel=$kernel/vmlinuz ;;
    s390x) qemu=(qemu-system-s390x -M s390-ccw-virtio) console=ttysclp0 kernel=$kernel/vmlinuz ;;
    esac
    started[$guest]=$EPOCHREALTIME
    timeout -k 5 "$guest_timeout" "${qemu[@]}" -m 128 -smp 1 -nic none -nographic -no-reboot \
        -pidfile "$dir/qemu.pid" -kernel "$kernel" -initrd "$dir/initramfs" \
        -append "console=$console panic=-1 quiet" </dev/null >"$dir/console" 2>&1 &
    guest_of[$!]=$guest
}
reap() {
    local pid status=0 guest
    wait -n -p pid "${!guest_of[@]}" || status=$?
    guest=${guest_of[$pid]}
    unset "guest_of[$pid]"
    exit_of[$guest]=$status
    seconds[$guest]=$(awk -v a="${started[$guest]}" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
}
for guest in "${guests[@]}"; do
    [ ${#guest_of[@]} -lt "$jobs" ] || reap
    launch "$guest"
done
while [ ${#guest_of[@]} -gt 0 ]; do reap; done

step "results"
if [ "$host_status" -eq 0 ] && [ ! -s "$work/host.stderr" ] && cmp -s "$here/expected-report" "$work/host.report"; then
    pass "host, kernel $(uname -r): the expected report"
else
    fail "host, kernel $(uname -r): exit status $host_status, not the expected report"
    diff -u --label expected-report --label host "$here/expected-report" "$work/host.report" | head -n 40 || true
    sed 's/^/  stderr: /' "$work/host.stderr" | head -n 10
fi
# part GUEST NAME: the part between the guest's markers, decoded.
part() {
    tr -d '\r' <"$work/$1/console" | sed -n "/^lslink-vm: $2 begins\$/,/^lslink-vm: $2 ends\$/{//!p}" | base64 -d
}
for guest in "${guests[@]}"; do
    dir=$work/$guest
    kernel=$(tr -d '\r' <"$dir/console" | sed -n 's/^lslink-vm: kernel //p')
    label="$guest (${kernel:-no kernel line}), ${seconds[$guest]} s"
    status=$(tr -d '\r' <"$dir/console" | sed -n 's/^lslink-vm: status //p')
    part "$guest" report >"$dir/report" 2>/dev/null || true
    part "$guest" stderr >"$dir/stderr" 2>/dev/null || true
    if [ "${exit_of[$guest]}" -ne 0 ]; then
        fail "$label: qemu ended with status ${exit_of[$guest]}$([ "${exit_of[$guest]}" -ne 124 ] || echo ', timed out')"
    elif [ "$status" != 0 ]; then
        fail "$label: the topology script ended with status ${status:-(none)}"
    elif [ -s "$dir/stderr" ]; then
        fail "$label: the topology script wrote to standard error"
    elif ! cmp -s "$work/host.report" "$dir/report"; then
        fail "$label: the report differs from the host's"
        diff -u --label host --label "$guest" "$work/host.report" "$dir/report" | head -n 40 || true
        continue
    elif ! cmp -s "$here/expected-report" "$dir/report"; then
        fail "$label: the report is the host's, and both differ from expected-report"
        diff -u --label expected-report --label "$guest" "$here/expected-report" "$dir/report" | head -n 40 || true
        continue
    else
        pass "$label"
        continue
    fi
    sed 's/^/  stderr: /' "$dir/stderr" | head -n 10
    echo "  the console's last lines:"
    tr -d '\r' <"$dir/console" | tail -n 15 | sed 's/^/  /'
done
finish

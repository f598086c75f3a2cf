#!/usr/bin/env bash
# Runs a cross-built lslink under qemu-user in a network namespace built
# here, and compares its report with the native binary's, byte for byte.
#   tests/cross/emulated-report.sh NATIVE-LSLINK EMULATOR CROSS-LSLINK
# Run as root. Prints the emulated report's difference and exits 1 when the
# two differ.
set -euo pipefail
if [ $# -ne 3 ]; then
    cat >&2 <<'EOF'
usage: tests/cross/emulated-report.sh NATIVE-LSLINK EMULATOR CROSS-LSLINK
  for example, as root, after the native and the arm64 builds:
  tests/cross/emulated-report.sh build/lslink qemu-aarch64-static build-aarch64/lslink
EOF
    exit 2
fi
native=$(realpath "$1") emulator=$2 cross=$(realpath "$3")
# shellcheck disable=SC2016 # the inner shell expands it
unshare --net --mount --propagation private bash -euc '
    mount -t tmpfs tmpfs /run; mkdir -p /run/netns
    ip link set lo up
    ip link add e0 address 02:00:00:00:00:01 mtu 9000 type ifb; ip link set e0 up
    ip addr add 192.168.1.10/24 dev e0; ip addr add 10.0.0.1 peer 10.0.0.2/24 dev e0
    ip link add va address 02:00:00:00:00:0a type veth peer name vb address 02:00:00:00:00:0b
    # qemu-user refuses the namespace-id request (EOPNOTSUPP), without which
    # no remote peer is confirmed; remote peers are checked on real kernels
    # by tests/vm/. Here h0 has its peer in a namespace without an entry, and
    # its search enters and lists "web".
    ip netns add web
    ip -n web link add w1 type ifb
    ip netns add hidden
    ip link add h0 address 02:00:00:00:00:10 type veth peer name eth0 netns hidden
    touch /run/hidden; mount --bind /run/netns/hidden /run/hidden; ip netns del hidden
    env -i "$0" >/run/native
    env -i "$1" "$2" >/run/emulated 2>&1 || true
    if cmp -s /run/native /run/emulated; then
        echo "the emulated report is the native one ($(wc -l </run/native) lines)"
    else
        echo "the emulated report differs from the native one:"
        diff /run/native /run/emulated | head -n 20
        exit 1
    fi' "$native" "$emulator" "$cross"

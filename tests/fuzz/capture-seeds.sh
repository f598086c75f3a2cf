#!/usr/bin/env bash
# Regenerates the seed corpora of the fuzz targets: real kernel replies from
# namespaces built here, and crafted edge cases.
#   tests/fuzz/capture-seeds.sh BUILD_DIR
# Run as root (or where user namespaces are allowed); the namespaces are
# private to this script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
capture=$(realpath "$1/tests/capture_replies")
replies=$here/corpus/replies render=$here/corpus/render
rm -rf "$replies" "$render"
mkdir -p "$replies" "$render"

scenario() { # NAME COMMANDS: capture the replies of a namespace built by COMMANDS
    mkdir -p "$replies/$1.tmp"
    unshare --net --mount --propagation private bash -euc "
        mount -t tmpfs tmpfs /run; mkdir -p /run/netns
        $2
        '$capture' '$replies/$1.tmp'"
    for f in "$replies/$1.tmp"/*; do mv "$f" "$replies/$1-$(basename "$f")"; done
    rmdir "$replies/$1.tmp"
}

scenario fresh ':'
scenario lo-up 'ip link set lo up'
scenario mixed 'ip link set lo up
    ip link add e0 address 52:54:00:12:34:56 mtu 9000 type ifb; ip link set e0 up
    ip addr add 192.168.1.10/24 dev e0; ip addr add 10.0.0.1 peer 10.0.0.2/24 dev e0
    ip -6 addr add 2001:db8::1/64 dev e0 nodad
    ip link add br0 type bridge; ip link add mv0 link e0 type macvlan
    ip link add va type veth peer name vb
    ip netns add web; ip link add h0 type veth peer name eth0 netns web'
# shellcheck disable=SC2016 # the scenario's shell expands it
scenario many 'for i in $(seq 1 60); do ip link add "x$i" type ifb; ip addr add "10.1.$i.1/24" dev "x$i"; done'
# One link message larger than 64 KiB: 496 alternative names of 127 bytes.
# shellcheck disable=SC2016 # the scenario's shell expands it
scenario altnames 'ip link add big type ifb
    for i in $(seq 496); do printf "link property add dev big altname %0124d%03d\n" 0 $i; done >/run/batch
    ip -batch /run/batch'

# Crafted: the checks and the short forms the kernel never sends.
# shellcheck disable=SC2059 # the bytes are given as printf escapes
crafted() { printf "$2" >"$replies/crafted-$1"; }
hdr() { # LEN TYPE FLAGS SEQ PID as little-endian bytes
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255))
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($2 & 255)) $(($2 >> 8)) $(($3 & 255)) $(($3 >> 8))
    printf '\\x%02x\\x00\\x00\\x00\\x%02x\\x00\\x00\\x00' "$4" "$5"
}
crafted short '\x10\x00\x00'
crafted bad-length "$(hdr 8 16 2 1 0)"
crafted error-eperm "$(hdr 20 2 0 1 0)\xff\xff\xff\xff"
crafted error-short "$(hdr 18 2 0 1 0)\xff\xff"
crafted done-code "$(hdr 20 3 2 1 0)\xf0\xff\xff\xff"
crafted done-empty "$(hdr 16 3 2 1 0)"
crafted interrupted "$(hdr 32 16 18 1 0)\x00\x00\x01\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00$(hdr 16 3 2 1 0)"
crafted link-short "$(hdr 24 16 0 1 0)\x00\x00\x01\x00\x01\x00\x00\x00"
crafted attr-bad "$(hdr 36 16 0 1 0)\x00\x00\x01\x00\x02\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x03\x00"
crafted address-p2p "$(hdr 40 20 0 1 0)\x02\x18\x00\x00\x04\x00\x00\x00\x08\x00\x01\x00\x0a\x00\x00\x02\x08\x00\x02\x00\x0a\x00\x00\x01"

# Render seeds: style byte, profile byte, text.
# shellcheck disable=SC2059 # the bytes are given as printf escapes
seed() { printf "$2" >"$render/$1"; }
seed header-256 '\x05\x01lo'
seed addr-16 '\x02\x02 %%s'
seed tabs '\x09\x00a\tb\r\nc'
seed multiline '\x11\x01ab\nc\n\xe4\xb8\xad\xe6\x96\x87'
seed escapes '\x01\x03x\x1b]0;p\x07\x1b[2J\xc2\x9b'
# shellcheck disable=SC2012 # the seeds' names are plain
echo "seeds: $(ls "$replies" | wc -l) replies, $(ls "$render" | wc -l) render"

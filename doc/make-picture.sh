#!/usr/bin/env bash
# Draws the README's picture and sample of the report from a real run: the
# report of a small container host, built in private namespaces, on a
# pseudo-terminal with TERM=xterm-256color (doc/report.svg) and into a pipe
# (doc/report.txt).
#   doc/make-picture.sh LSLINK PTYRUN SGR2SVG          writes both files
#   doc/make-picture.sh --check LSLINK PTYRUN SGR2SVG  compares them, exits 1 if they differ
# Needs root or user namespaces.
set -euo pipefail
check=
if [ "${1:-}" = --check ]; then check=1; shift; fi
here=$(cd "$(dirname "$0")" && pwd)
LSLINK=$(realpath "$1") PTYRUN=$(realpath "$2") SGR2SVG=$(realpath "$3")
export LSLINK PTYRUN
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

isolate=(unshare --net --mount --propagation private)
if ! "${isolate[@]}" true 2>/dev/null; then
    isolate=(unshare --user --map-root-user --net --mount --propagation private)
    "${isolate[@]}" true 2>/dev/null || { echo "skipped: no privilege to create network namespaces"; exit 77; }
fi
# shellcheck disable=SC2016 # the inner shell expands it
"${isolate[@]}" bash -euc '
    mount -t tmpfs tmpfs /run; mkdir -p /run/netns
    ip link set lo up
    ip link add eth0 address 52:54:00:12:34:56 type ifb; ip link set eth0 up
    ip addr add 192.0.2.10/24 dev eth0
    ip link add br0 address 02:42:ac:11:00:01 type bridge; ip link set br0 up
    ip addr add 172.17.0.1/16 dev br0
    for ns in web db; do
        ip netns add $ns
        ip link add veth-$ns address 0a:58:0a:0a:00:0${#ns} type veth peer name eth0 netns $ns
        ip link set veth-$ns up
    done
    ip addr add 10.10.0.1/24 dev veth-web
    ip addr add 10.20.0.1/24 dev veth-db
    ip link add vpair-a address 0a:58:0a:0b:00:01 type veth peer name vpair-b address 0a:58:0a:0b:00:02
    # A peer in a namespace that only a process holds, and that has no name.
    unshare --net sleep 60 & holder=$!
    trap "kill $holder" EXIT
    for i in $(seq 1000); do [ "$(readlink /proc/$holder/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.01; done
    ip link add veth-old address 0a:58:0a:0c:00:01 type veth peer name eth1 netns $holder
    env -i PATH="$PATH" "$PTYRUN" env TERM=xterm-256color "$LSLINK" >"'"$out"'/report.ansi"
    env -i PATH="$PATH" "$LSLINK" >"'"$out"'/report.txt"
'
"$SGR2SVG" <"$out/report.ansi" >"$out/report.svg"

if [ -z "$check" ]; then
    cp "$out/report.svg" "$out/report.txt" "$here/"
    exit 0
fi
status=0
for file in report.svg report.txt; do
    cmp -s "$out/$file" "$here/$file" || { echo "doc/$file is not what lslink prints today"; status=1; }
done
# README's sample is the same text.
readme_sample=$(sed -n '/^<!-- sample -->$/,/^<!-- end of sample -->$/p' "$here/../README.md" | sed '1,2d;$d' | sed '$d')
[ "$readme_sample" = "$(cat "$out/report.txt")" ] || { echo "README.md's sample is not what lslink prints today"; status=1; }
[ $status -eq 0 ] && echo "doc/report.svg, doc/report.txt and README's sample match the report"
exit $status

# Interface indices are per namespace, so small ones collide everywhere: a
# veth is named as a peer only when both ends name each other and the
# kernel's namespace ids agree. Each topology is checked byte for byte or
# against what iproute2 says, in the root and inside the namespaces. Each
# case is a function, run in a fresh namespace of its own.
source "$(dirname "$0")/lib.sh"
command -v jq >/dev/null || { echo "skipped: jq is not installed"; exit 77; }

notfound='Peer not found — may be deleted or hidden'

# check_peers WHERE...: in the root ("root") and in each named namespace
# given, compares every peer line of the report with the truth and prints
# one summary line per place, and every line that differs.
# report_in NAMESPACE: the report run inside a named namespace.
report_in() { ip netns exec "$1" env -i PATH="$PATH" "${sanitizer_env[@]}" "$LSLINK"; }
check_peers() {
    local where run
    for where in "$@"; do
        run=()
        [ "$where" = root ] || run=(ip netns exec "$where")
        if [ "$where" = root ]; then report; else report_in "$where"; fi |
            peer_lines | sort >/run/actual
        "${run[@]}" bash "$library/peer_truth.sh" | sort >/run/truth
        echo "$where: $(wc -l </run/truth) veths, $(comm -23 /run/truth /run/actual | wc -l) wrong"
        comm -3 /run/truth /run/actual | sed "s/^/  $where: /"
    done
}
# peer_lines: each veth's peer line of the report read on standard input,
# as "NAME<TAB>LINE".
peer_lines() { awk '/^[^ ]/ { name = $1 } /^   (Likely peer:|Peer in namespace:|Peer not found)/ { print name "\t" substr($0, 4) }'; }

# The three wrong answers that index-only matching gave, byte for byte.
# h1's parent index is its peer's index in d, which equals h0's index.
local_collision() {
    ip netns add b
    ip netns add d
    ip link add h0 type veth peer name c0 netns b
    ip link add h1 type veth peer name c1 netns d
    [ "$(link_index h1)" = "$(ifindex h0)" ]
    report | peer_lines
}
expect "a local veth pointing at another link's index is not its peer" \
    $'h0\tPeer in namespace: b as c0\nh1\tPeer in namespace: d as c1\n' local_collision

pair_local_to_a_namespace() {
    ip netns add a
    ip netns add b
    ip link add h0 address 02:00:00:00:00:10 type veth peer name c0 netns b
    ip -n a link add p type veth peer name q
    report
}
expect "a pair local to a named namespace is not the peer" \
    $'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n   Peer in namespace: b as c0\n\n' \
    pair_local_to_a_namespace

# from_inside NAMESPACE: the report run inside one end's own namespace.
from_inside() {
    ip netns add red
    ip netns add blue
    ip link add veth-blue address 02:00:00:00:00:0b netns blue type veth \
        peer name veth-red address 02:00:00:00:00:0a netns red
    report_in "$1"
}
expect "inside a named namespace, the link is not its own peer" \
    $'lo   65536 DOWN\n\nveth-blue  02:00:00:00:00:0b 1500 DOWN\n   Veth interface\n   Peer in namespace: red as veth-red\n\n' \
    "from_inside blue"
expect "and the other end finds it back" \
    $'lo   65536 DOWN\n\nveth-red  02:00:00:00:00:0a 1500 DOWN\n   Veth interface\n   Peer in namespace: blue as veth-blue\n\n' \
    "from_inside red"

# A container that owns its user namespace makes, in its own network
# namespace, a veth whose index and parent index are those of the host's
# pair h0/c0, with its other end in a namespace of its own. The runtime
# then gives it an eth0 and an entry that sorts first.
crafted_veth() {
    ip netns add b
    ip link add h0 type veth peer name c0 netns b
    export h0_index c0_index
    h0_index=$(ifindex h0)
    c0_index=$(ifindex c0 b)
    spoofing_box p
    at_exit "kill $box; wait $box || true"
    ip link add vc type veth peer name eth0 netns $box
    touch /run/netns/a-box
    mount --bind /proc/$box/ns/net /run/netns/a-box
    [ "$(link_index p a-box)" = "$h0_index" ]
    report | peer_lines
}
if [ "$(id -u)" = 0 ] && setpriv --reuid=65534 --regid=65534 --clear-groups \
        unshare --user --map-root-user --net true 2>/dev/null; then
    expect "a container's crafted veth is not the host veth's peer" \
        $'h0\tPeer in namespace: b as c0\nvc\tPeer in namespace: a-box as eth0\n' crafted_veth
else
    skip "a container's crafted veth is not the host veth's peer" "no unprivileged user namespaces"
fi

# The root's first veth has index 2, like every namespace's own end.
star() {
    for k in $(seq 20); do
        ip netns add "s$k"
        ip link add "h$k" type veth peer name eth0 netns "s$k"
    done
}
star_checked() {
    star
    check_peers root $(seq -f s%g 20)
}
expect "a star of 20 named namespaces, in the root and in every node" \
    "root: 20 veths, 0 wrong
$(for k in $(seq 20); do echo "s$k: 1 veths, 0 wrong"; done)
" star_checked

star_from_inside() {
    star
    for k in $(seq 20); do
        report_in "s$k" | grep Peer
    done
}
expect "every star node's peer is in the root, which has no entry" \
    "$(for k in $(seq 20); do echo "   $notfound"; done)
" star_from_inside

# Ends moved after creation, and the freed indices taken again in the root.
moved_ends() {
    ip netns add m1
    ip netns add m2
    ip netns add m3
    ip link add x0 type veth peer name x1
    local x1
    x1=$(ifindex x1)
    ip link set x1 netns m1
    ip link add y0 index "$x1" type veth peer name y1
    ip link add z0 type veth peer name z1
    ip link set z0 netns m2
    ip link set z1 netns m3
    ip link add w0 type veth peer name w1
    [ "$(ifindex x1 m1)" = "$x1" ]
    check_peers root m1 m2 m3
}
expect "pairs created in the root and moved, indices reused" \
    "root: 5 veths, 0 wrong
m1: 1 veths, 0 wrong
m2: 1 veths, 0 wrong
m3: 1 veths, 0 wrong
" moved_ends

# A lab: 8 nodes on a ring with chords across it, and a management veth
# from every node to a bridge in the root.
lab() {
    ip link add br0 type bridge
    for k in $(seq 8); do ip netns add "node$k"; done
    for k in $(seq 8); do
        local next=$((k % 8 + 1))
        ip link add "r$k-$next" netns "node$k" type veth peer name "r$next-$k" netns "node$next"
        ip link add "m$k" type veth peer name mgmt netns "node$k"
        ip link set "m$k" master br0
    done
    for k in $(seq 4); do
        local across=$((k + 4))
        ip link add "c$k-$across" netns "node$k" type veth peer name "c$across-$k" netns "node$across"
    done
    check_peers root $(seq -f node%g 8)
}
expect "a lab of 8 nodes: ring, chords and management, in the root and every node" \
    "root: 8 veths, 0 wrong
$(for k in $(seq 8); do echo "node$k: 4 veths, 0 wrong"; done)
" lab

finish

# The peer search seen from the system calls it makes: every namespace it
# enters it leaves again before anything else, every descriptor it opens it
# closes, it stops at the first match, and a failed return to the starting
# namespace ends the report. Each case is a function, run in a fresh
# namespace of its own.
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || { echo "skipped: strace is not installed"; exit 77; }

# A file and three named namespaces; h0's peer is in b, c holds a pair of
# its own, and e1 comes after h0.
scenario() {
    touch /run/netns/0file
    ip netns add a
    ip netns add b
    ip netns add c
    ip link add h0 address 02:00:00:00:00:10 type veth peer name eth0 netns b
    ip -n c link add ca type veth peer name cb
    ip link add e1 address 02:00:00:00:00:20 type ifb
}
head=$'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n'
found=$'   Peer in namespace: b as eth0\n\ne1  02:00:00:00:00:20 1500 DOWN\n\n'

traced_run() {
    scenario
    traced_report -o /run/trace -e trace=openat,socket,setns,close
}
expect "the report of the traced run" "$head$found" traced_run

pairs_and_descriptors() {
    scenario
    traced_report -o /run/trace -e trace=openat,socket,setns,close,sendto >/dev/null
    trace_check /run/trace
}
expect "enters and restores in pairs, closes every descriptor, never opens c" \
    $'entries opened: 0file a b\nnamespaces entered: 2\n' pairs_and_descriptors

# A bind-mounted UTS namespace file opens like a network one; only the
# namespace type that setns is given keeps it from being entered.
uts_entry() {
    scenario
    ip netns del a
    touch /run/netns/a-uts
    unshare --uts sh -c 'hostname other; exec sleep 300' &
    local holder=$!
    at_exit "kill $holder; wait $holder || true"
    until_true 10 in_other_namespace $holder uts
    mount --bind /proc/$holder/ns/uts /run/netns/a-uts
    local before
    before=$(hostname)
    traced_report -o /run/trace -e trace=openat,socket,setns,close,sendto
    [ "$(hostname)" = "$before" ] && echo 'hostname kept'
    trace_check /run/trace
}
expect "an entry for another kind of namespace is never entered" \
    "$head$found"$'hostname kept\nentries opened: 0file a-uts b\nnamespaces entered: 1\n' uts_entry

# "a" holds a pair of its own that points at h0 (no namespace id needed to
# reject it), "b" a veth that points at h0 and has its peer in "z" (rejected
# by the id), "c" the peer; "z" is never reached.
namespace_id_queries() {
    ip netns add a
    ip netns add b
    ip netns add c
    ip netns add z
    ip link add h0 index 5 address 02:00:00:00:00:10 type veth peer name c0 index 7 netns c
    ip -n a link add p index 5 type veth peer name q index 7
    ip -n b link add bx index 7 type veth peer name zx index 5 netns z
    traced_report -o /run/trace -e trace=openat,socket,sendto,setns,close
    nsid_trace /run/trace
    trace_check /run/trace
}
expect "the namespace id is asked only where a candidate needs it, after the dump, on its own socket, and back in the start for the match" \
    "$head"$'   Peer in namespace: c as c0\n\nnamespace id queries: a=0 b=1 c=1+1\nentries opened: a b c\nnamespaces entered: 3\n' \
    namespace_id_queries

# The first return to the starting namespace, after a, fails; 0file is no
# namespace file and is never handed to setns.
failed_restore() {
    scenario
    dry_run traced_report setns
    local at
    at=$(position /run/dry "$(line_of /run/dry '^setns\([0-9]+<net:' "$(entering a)")")
    traced_report -o /dev/null -e trace=setns -e inject=setns:error=EPERM:when="$at"
}
expect "a failed return to the starting namespace ends the report" \
    "$head"$'Error restoring netns: operation not permitted\n' failed_restore

finish

# The peer search seen from the system calls it makes: every namespace it
# enters it leaves again before anything else, every descriptor it opens it
# closes, it stops at the first match, and a failed return to the starting
# namespace ends the report.
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || { echo "skipped: strace is not installed"; exit 77; }

m0=02:00:00:00:00:10
scenario="touch /run/netns/0file
    ip netns add a; ip netns add b; ip netns add c
    ip link add h0 address $m0 type veth peer name eth0 netns b
    ip -n c link add ca type veth peer name cb
    ip link add e1 address 02:00:00:00:00:20 type ifb
    "
head=$'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n'

expect "the report of the traced run" \
    "$head   Peer in namespace: b as eth0"$'\n\ne1  02:00:00:00:00:20 1500 DOWN\n\n' \
    "$scenario strace -qq -o /run/trace -e trace=openat,socket,setns,close $traced_report_cmd"

expect "enters and restores in pairs, closes every descriptor, never opens c" \
    $'entries opened: 0file a b\nnamespaces entered: 2\n' \
    "$scenario strace -qq -o /run/trace -e trace=openat,socket,setns,close,sendto $traced_report_cmd >/dev/null
     awk -f \"\$TRACE_CHECK\" /run/trace"

# A bind-mounted UTS namespace file opens like a network one; only the
# namespace type that setns is given keeps it from being entered.
expect "an entry for another kind of namespace is never entered" \
    $'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n   Peer in namespace: b as eth0\n\ne1  02:00:00:00:00:20 1500 DOWN\n\nhostname kept\nentries opened: 0file a-uts b\nnamespaces entered: 1\n' \
    "$scenario ip netns del a; touch /run/netns/a-uts
     unshare --uts sh -c 'hostname other; sleep 300' & holder=\$!
     trap 'kill \$holder' EXIT
     until_true 10 in_other_namespace \$holder uts
     mount --bind /proc/\$holder/ns/uts /run/netns/a-uts
     before=\$(hostname)
     strace -qq -o /run/trace -e trace=openat,socket,setns,close,sendto $traced_report_cmd
     [ \"\$(hostname)\" = \"\$before\" ] && echo 'hostname kept'
     awk -f \"\$TRACE_CHECK\" /run/trace"

# "a" holds a pair of its own that points at h0 (no namespace id needed to
# reject it), "b" a veth that points at h0 and has its peer in "z" (rejected
# by the id), "c" the peer; "z" is never reached.
nsid_scenario="ip netns add a; ip netns add b; ip netns add c; ip netns add z
    ip link add h0 index 5 type veth peer name c0 index 7 netns c
    ip -n a link add p index 5 type veth peer name q index 7
    ip -n b link add bx index 7 type veth peer name zx index 5 netns z
    "
expect "the namespace id is asked only where a candidate needs it, after the dump, on its own socket" \
    $'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n   Peer in namespace: c as c0\n\nnamespace id queries: a=0 b=1 c=1\nentries opened: a b c\nnamespaces entered: 3\n' \
    "$nsid_scenario ip link set h0 address $m0
     strace -qq -o /run/trace -e trace=openat,socket,sendto,setns,close $traced_report_cmd
     awk -f '$(dirname "$(realpath "$0")")/lib/nsid_trace.awk' /run/trace
     awk -f \"\$TRACE_CHECK\" /run/trace"

# setns calls: 0file (refused), a (entered), back (made to fail).
expect "a failed return to the starting namespace ends the report" \
    "$head"$'Error restoring netns: operation not permitted\n' \
    "$scenario strace -qq -o /dev/null -e trace=setns -e inject=setns:error=EPERM:when=3 $traced_report_cmd"

finish

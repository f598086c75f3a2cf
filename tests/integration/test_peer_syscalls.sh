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
    "$scenario strace -qq -o /run/trace -e trace=openat,socket,setns,close $traced_report_cmd >/dev/null
     awk '$trace_check' /run/trace"

# setns calls: 0file (refused), a (entered), back (made to fail).
expect "a failed return to the starting namespace ends the report" \
    "$head"$'Error restoring netns: operation not permitted\n' \
    "$scenario strace -qq -o /dev/null -e trace=setns -e inject=setns:error=EPERM:when=3 $traced_report_cmd"

finish

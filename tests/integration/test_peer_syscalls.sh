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

# Reads a trace of openat, socket, setns and close and prints what is wrong.
check_trace='
    /^openat\(/ && /= [0-9]+$/ {
        fd = $NF; open[fd] = 1
        if ($0 ~ /ns\/net"/) orig = fd
        if ($0 ~ /\/var\/run\/netns\// && $0 !~ /O_DIRECTORY/) {
            if (inside != "") print "opened an entry while inside another namespace: " $0
            match($0, /netns\/[^"]*/); entry[fd] = substr($0, RSTART + 6, RLENGTH - 6); opened = opened " " entry[fd]
        }
    }
    /^socket\(/ && /= [0-9]+$/ { open[$NF] = 1 }
    /^close\(/ && /= 0$/ { fd = $1; sub(/close\(/, "", fd); sub(/\)/, "", fd); delete open[fd] }
    /^setns\(/ && /= 0$/ {
        fd = $1; sub(/setns\(/, "", fd); sub(/,/, "", fd)
        if (fd == orig) { if (inside == "") print "restored without having left"; inside = "" }
        else { if (inside != "") print "entered " entry[fd] " from inside " inside; inside = entry[fd]; entered++ }
    }
    END {
        if (inside != "") print "still inside " inside
        for (fd in open) if (fd > 2) print "descriptor " fd " left open"
        print "entries opened:" opened
        print "namespaces entered: " entered
    }'

expect "the report of the traced run" \
    "$head   Peer in namespace: b as eth0"$'\n\ne1  02:00:00:00:00:20 1500 DOWN\n\n' \
    "$scenario strace -qq -o /run/trace -e trace=openat,socket,setns,close $report_cmd"

expect "enters and restores in pairs, closes every descriptor, never opens c" \
    $'entries opened: 0file a b\nnamespaces entered: 2\n' \
    "$scenario strace -qq -o /run/trace -e trace=openat,socket,setns,close $report_cmd >/dev/null
     awk '$check_trace' /run/trace"

# setns calls: 0file (refused), a (entered), back (made to fail).
expect "a failed return to the starting namespace ends the report" \
    "$head"$'Error restoring netns: operation not permitted\n' \
    "$scenario strace -qq -o /dev/null -e trace=setns -e inject=setns:error=EPERM:when=3 $report_cmd"

finish

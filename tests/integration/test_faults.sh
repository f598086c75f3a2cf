# Faults provoked while the report runs: descriptors running out, entries and
# peers removed at the worst moment, a refused directory. Each case checks the
# exact output, and the traced ones that every namespace entered is left and
# every descriptor opened is closed.
source "$(dirname "$0")/lib.sh"
if [ "$LSLINK_STATIC" = - ]; then
    echo "skipped: the fault cases need the static build"
    exit 77
fi
command -v strace >/dev/null || { echo "skipped: strace is not installed"; exit 77; }

m0=02:00:00:00:00:10
lo=$'lo   65536 DOWN\n\n'
h0=$'h0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n'
e1=$'e1  02:00:00:00:00:20 1500 DOWN\n   10.0.0.1/24\n\n'
found=$'   Peer in namespace: web as eth0\n\n'
notfound=$'   Peer not found \xe2\x80\x94 may be deleted or hidden\n\n'
# h0's peer eth0 in "web", "a" sorting before it, and a plain link after h0.
scenario="ip netns add web; ip netns add a
    ip link add h0 address $m0 type veth peer name eth0 netns web
    ip link add e1 address 02:00:00:00:00:20 type ifb; ip addr add 10.0.0.1/24 dev e1
    "
trace=/run/trace
trace_options="-o $trace -e trace=openat,socket,setns,close,newfstatat"
# wait_for PATTERN: until the trace shows the traced run has reached it.
wait_for='wait_for() { until grep -q "$1" '$trace' 2>/dev/null; do sleep 0.01; done; }
    '
balanced=$'entries opened: a web\nnamespaces entered: 2\n'

expect "no descriptor left for the socket inside an entered namespace" \
    "$lo$h0$notfound$e1" \
    "$scenario $(static_report_cmd 5)"

# In the static binary the first openat(2) is the namespace file, the second
# the directory of named namespaces, the third the first entry ("a").
expect "no descriptor left for the directory of named namespaces" \
    "$lo$h0"$'   Could not scan netns dir\n'"$notfound$e1" \
    "$scenario $(traced_static_cmd -o /dev/null -e trace=openat -e inject=openat:error=EMFILE:when=2)"

# The delays hold the traced call back while the change is made.
expect "an entry removed between the listing and its opening" \
    "$lo$h0$found$e1" \
    "$scenario $wait_for
     $(traced_static_cmd "$trace_options" -e inject=openat:delay_enter=1000000:when=3) >/run/out &
     wait_for '/var/run/netns/a\"'; umount /run/netns/a; rm /run/netns/a; wait; cat /run/out"
expect "... and the traced run left every namespace and closed every descriptor" \
    $'entries opened: web\nnamespaces entered: 1\n' \
    "$scenario $wait_for
     $(traced_static_cmd "$trace_options" -e inject=openat:delay_enter=1000000:when=3) >/dev/null &
     wait_for '/var/run/netns/a\"'; umount /run/netns/a; rm /run/netns/a; wait
     awk -f \"\$TRACE_CHECK\" $trace"

expect "an entry that vanishes before its status is read" \
    "$lo$h0$found$e1" \
    "$scenario $wait_for
     $(traced_static_cmd "$trace_options" -e inject=newfstatat:delay_enter=500000) >/run/out &
     wait_for 'newfstatat(AT_FDCWD, \"/var/run/netns/'; umount /run/netns/a; rm /run/netns/a
     wait; cat /run/out"
expect "... its status read found it gone, and it was never opened" \
    $'1\nentries opened: web\nnamespaces entered: 1\n' \
    "$scenario $wait_for
     $(traced_static_cmd "$trace_options" -e inject=newfstatat:delay_enter=500000) >/dev/null &
     wait_for 'newfstatat(AT_FDCWD, \"/var/run/netns/'; umount /run/netns/a; rm /run/netns/a
     wait; grep -c 'netns/a\".*= -1 ENOENT' $trace; awk -f \"\$TRACE_CHECK\" $trace"

expect "a peer that disappears during the run" \
    "$lo$h0$notfound$e1" \
    "$scenario $wait_for
     $(traced_static_cmd "$trace_options" -e inject=openat:delay_enter=1000000:when=3) >/run/out &
     wait_for '/var/run/netns/a\"'; ip -n web link del eth0; wait; cat /run/out"
expect "... and the traced run left every namespace and closed every descriptor" \
    "$balanced" \
    "$scenario $wait_for
     $(traced_static_cmd "$trace_options" -e inject=openat:delay_enter=1000000:when=3) >/dev/null &
     wait_for '/var/run/netns/a\"'; ip -n web link del eth0; wait
     awk -f \"\$TRACE_CHECK\" $trace"

expect "links removed during the run: a later link's addresses and a veth's peer" \
    "$lo$h0$notfound"$'e1  02:00:00:00:00:20 1500 DOWN\n\n' \
    "$scenario $wait_for
     $(traced_static_cmd -o $trace -e trace=socket -e inject=socket:delay_enter=1000000:when=4) >/run/out &
     until [ \"\$(grep -c socket $trace 2>/dev/null)\" -ge 4 ] 2>/dev/null; do sleep 0.01; done
     ip link del e1; ip -n web link del eth0 2>/dev/null || true; wait; cat /run/out"

# The socket is non-blocking: a send or a read that would block waits for it.
expect "a send and a read that would block wait, then go on" \
    "$lo$h0$found$e1" \
    "$scenario $(traced_static_cmd -o /dev/null -e trace=sendto,recvfrom \
        -e inject=sendto:error=EAGAIN:when=1 -e inject=recvfrom:error=EAGAIN:when=1)"
expect "... and each wait is for a minute" \
    $'poll([{fd=4, events=POLLOUT}], 1, 60000)\npoll([{fd=4, events=POLLIN}], 1, 60000)\n' \
    "$scenario $(traced_static_cmd -o /run/trace -e trace=sendto,recvfrom,poll \
        -e inject=sendto:error=EAGAIN:when=1 -e inject=recvfrom:error=EAGAIN:when=1) >/dev/null
     sed -n 's/^\(poll(.*)\) *= .*/\1/p' /run/trace"
# poll(2) answering 0 is what a kernel that stays silent for a minute gives.
expect "no answer within the time limit" \
    $'Error listing links: resource temporarily unavailable\n' \
    "$scenario $(traced_static_cmd -o /dev/null -e trace=recvfrom,poll \
        -e inject=recvfrom:error=EAGAIN:when=1 -e inject=poll:retval=0)"

finish

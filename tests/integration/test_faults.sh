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

source "$(dirname "$0")/lib/web_scenario.sh"
export EXCHANGE=$TOOLS/exchange
balanced=$'entries opened: a web\nnamespaces entered: 2\n'
# The calls that the stopped runs trace.
export traced_calls=openat,socket,setns,close,newfstatat,getdents64
# stopped_after LINE CHANGE: the static copy traced into /run/trace, stopped
# just after the call on LINE of the dry run's trace and changed there by
# CHANGE (see stepped); then its report.
stopped_after() {
    local call at
    call=$(call_on /run/dry "$1")
    at=$(position /run/dry "$1")
    stepped /run/trace "$2" traced_static_report -o /run/trace \
        -e trace="$traced_calls" -e inject="$call":signal=SIGSTOP:when="$at" >/run/out
    cat /run/out
}
# The listing reads the directory, then the status of each entry in the
# directory's order (on tmpfs the newest first: "a", then "web"), then opens
# them.
a_removed() { umount /run/netns/a && rm /run/netns/a; }

# Eight are what the search holds at once (README gives the figure): the
# standard three, the starting namespace, the directory of named namespaces
# and /proc/self/fd (both kept for the search), and an entry's lookup and
# its handle, or, once inside, the handle and a socket.
one_descriptor_short() {
    scenario
    static_report 7
}
expect "one descriptor short of what the search holds: the remote peer is not found" \
    "$lo$h0$notfound$e1" one_descriptor_short
eight_descriptors() {
    scenario
    static_report 8
}
expect "eight descriptors are enough to find a remote peer" "$lo$h0$found$e1" eight_descriptors

# The open of the directory of named namespaces is refused.
directory_refused() {
    scenario
    dry_run traced_static_report "$traced_calls"
    local at
    at=$(position /run/dry "$(directory_open)")
    traced_static_report -o /dev/null -e trace=openat -e inject=openat:error=EMFILE:when="$at"
}
expect "no descriptor left for the directory of named namespaces" \
    "$lo$h0"$'   Could not scan netns dir\n'"$notfound$e1" directory_refused

entry_removed_before_open() {
    scenario
    dry_run traced_static_report "$traced_calls"
    stopped_after "$(last_status_read)" a_removed
}
expect "an entry removed between the listing and its opening" \
    "$lo$h0$found$e1" entry_removed_before_open
entry_removed_before_open_trace() {
    entry_removed_before_open >/dev/null
    trace_check /run/trace
}
expect "... and the traced run left every namespace and closed every descriptor" \
    $'entries opened: web\nnamespaces entered: 1\n' entry_removed_before_open_trace

# Between the listing's status read of "a" and its opening, "a" is exchanged
# (rename(2) with RENAME_EXCHANGE, as any writer of the directory can) for
# a FIFO, a device (the numbers of /dev/null) or a link to /dev/ptmx, made
# beside it. A mount point cannot be renamed: "a" is unmounted first, as an
# entry left without its namespace would be. None may be opened, only looked
# up: a FIFO's writer would see a reader, a device would act. The peer in
# "web" is found all the same. An open of /dev/ptmx would show in /dev/pts,
# a fresh instance here.
a_exchanged_with() {
    umount /run/netns/a
    case $1 in
    fifo) mkfifo /run/netns/.other ;;
    device) mknod /run/netns/.other c 1 3 ;;
    link) ln -s /dev/ptmx /run/netns/.other ;;
    esac
    "$EXCHANGE" /run/netns/a /run/netns/.other
}
a_exchanged_with_fifo() { a_exchanged_with fifo; }
a_exchanged_with_device() { a_exchanged_with device; }
a_exchanged_with_link() { a_exchanged_with link; }
entry_exchanged_before_open() {
    scenario
    mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts
    dry_run traced_static_report "$traced_calls"
    stopped_after "$(last_status_read)" "a_exchanged_with_$1"
    [ "$(stat -c %F /run/netns/a)" = "$2" ] || echo "a is not a $2"
    entry_opens /run/trace
    trace_check /run/trace
    (cd /dev/pts && echo "terminal pairs:" *)
}
only_looked_up="$lo$h0$found$e1"$'looked up a\nlooked up web\nreopened web\nentries opened: a web\nnamespaces entered: 1\nterminal pairs: ptmx\n'
expect "an entry exchanged for a FIFO between the listing and its opening is only looked up" \
    "$only_looked_up" "entry_exchanged_before_open fifo fifo"
expect "an entry exchanged for a device between the listing and its opening is only looked up" \
    "$only_looked_up" "entry_exchanged_before_open device 'character special file'"
expect "an entry exchanged for a link to /dev/ptmx between the listing and its opening is only looked up" \
    "$only_looked_up" "entry_exchanged_before_open link 'symbolic link'"

# Stopped once the directory's read has found its end.
entry_vanishes_before_status() {
    scenario
    dry_run traced_static_report "$traced_calls"
    stopped_after "$(end_of_directory)" a_removed
}
expect "an entry that vanishes before its status is read" \
    "$lo$h0$found$e1" entry_vanishes_before_status
entry_vanishes_before_status_trace() {
    entry_vanishes_before_status >/dev/null
    grep -c '^newfstatat([0-9]*, "a".*= -1 ENOENT' /run/trace
    trace_check /run/trace
}
expect "... its status read found it gone, and it was never opened" \
    $'1\nentries opened: web\nnamespaces entered: 1\n' entry_vanishes_before_status_trace

peer_removed() { ip -n web link del eth0; }
peer_disappears() {
    scenario
    dry_run traced_static_report "$traced_calls"
    stopped_after "$(last_status_read)" peer_removed
}
expect "a peer that disappears during the run" \
    "$lo$h0$notfound$e1" peer_disappears
peer_disappears_trace() {
    peer_disappears >/dev/null
    trace_check /run/trace
}
expect "... and the traced run left every namespace and closed every descriptor" \
    "$balanced" peer_disappears_trace

# Stopped at the peer search's first socket, made inside "a", after the
# link dump; e1's address dump comes later.
links_and_peer_removed() { ip link del e1 && ip -n web link del eth0; }
links_removed() {
    scenario
    dry_run traced_static_report "$traced_calls"
    stopped_after "$(line_of /run/dry '^socket\(' "$(entering a)")" links_and_peer_removed
}
expect "links removed during the run: a later link's addresses and a veth's peer" \
    "$lo$h0$notfound"$'e1  02:00:00:00:00:20 1500 DOWN\n\n' links_removed

# The socket is non-blocking: a send or a read that would block waits for
# it: the link dump's request and its first read. link_dump_calls: when= for
# both, found by a dry run.
link_dump_calls() {
    dry_run traced_static_report sendto,recvfrom
    request_at=$(position /run/dry "$(link_dump_request)")
    read_at=$(position /run/dry "$(link_dump_read)")
}
would_block() {
    scenario
    link_dump_calls
    traced_static_report -o /run/trace -e trace=sendto,recvfrom,poll \
        -e inject=sendto:error=EAGAIN:when="$request_at" -e inject=recvfrom:error=EAGAIN:when="$read_at"
}
expect "a send and a read that would block wait, then go on" \
    "$lo$h0$found$e1" would_block
minute_long_waits() {
    would_block >/dev/null
    sed -n 's/^\(poll(.*)\) *= .*/\1/p' /run/trace
}
expect "... and each wait is for a minute" \
    $'poll([{fd=4, events=POLLOUT}], 1, 60000)\npoll([{fd=4, events=POLLIN}], 1, 60000)\n' \
    minute_long_waits
# poll(2) answering 0 is what a kernel that stays silent for a minute gives.
silent_kernel() {
    scenario
    link_dump_calls
    traced_static_report -o /dev/null -e trace=recvfrom,poll \
        -e inject=recvfrom:error=EAGAIN:when="$read_at" -e inject=poll:retval=0
}
expect "no answer within the time limit" \
    $'Error listing links: resource temporarily unavailable\n' silent_kernel

finish

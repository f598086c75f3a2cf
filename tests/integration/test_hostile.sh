# What a hostile container and a busy node can do to the report, each made to
# happen on purpose: the report runs under strace, is stopped right after a
# chosen system call (a SIGSTOP injected at that call is taken when the call
# returns), the namespace is changed while it waits, and it is continued.
# No case relies on one process outpacing another. Each case is a function,
# run in a fresh namespace of its own.
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || { echo "skipped: strace is not installed"; exit 77; }
command -v jq >/dev/null || { echo "skipped: jq is not installed"; exit 77; }
notfound='Peer not found — may be deleted or hidden'

# same_namespace FILE FILE: both name one namespace.
same_namespace() { [ "$(stat -L -c %i "$1")" = "$(stat -L -c %i "$2")" ]; }
# report_output: the output and standard error of the stopped run (started
# with its output in /run/out and /run/err), as the case's own.
report_output() {
    cat /run/out
    cat /run/err >&2
}
# h0 in the root and its peer c0 in pod, their indices exported as h0_index
# and c0_index for the spoofing container.
h0_and_c0_in_pod() {
    ip netns add pod
    ip link add h0 address 02:00:00:00:00:01 type veth peer name c0 address 02:00:00:00:00:02 netns pod
    export h0_index c0_index
    h0_index=$(ifindex h0)
    c0_index=$(ifindex c0 pod)
}

# --- The container attack ----------------------------------------------------
#
# The host veth h0 has its peer c0 in the pod's namespace "pod". A container,
# root only in a user namespace of its own (uid 65534 outside), makes in its
# network namespace a veth "spoof" whose index and parent index are those of
# c0 and h0, with its other end in a namespace of its own; the runtime gives
# the container an eth0 and the entry /run/netns/ctr, which sorts before
# "pod". The spoof carries a link netnsid, so only the kernel's namespace id
# can reject it; the container makes that exchange fail by sending a datagram
# to the report's socket, whose port it reads from /proc/net/netlink, while
# it holds the port that the socket would be given by default (the report's
# pid). Stops: at the setns into ctr (to take that port) and at the chosen
# call of the namespace-id exchange (to send).
container() {
    h0_and_c0_in_pod
    spoofing_box spoof
    at_exit end_container
    ip link add vc address 02:00:00:00:00:03 type veth peer name eth0 netns "$box"
    touch /run/netns/ctr
    mount --bind "/proc/$box/ns/net" /run/netns/ctr
    # The spoof points at h0 as c0 does, and c0 at h0.
    holds "the spoof points at h0" [ "$(link_index spoof ctr)" = "$h0_index" ]
    holds "h0 points at the spoof" [ "$(ifindex spoof ctr)" = "$c0_index" ]
    holds "c0 points at h0" [ "$(link_index c0 pod)" = "$h0_index" ]
    # The container's processes run it from here: the build may sit in a
    # folder that only root can read.
    cp "$TOOLS/netlink_sender" /run/netlink_sender
}
# end_container: the container's processes end, its inner namespace's too
# (the container ends that one itself when it is told to end).
end_container() {
    [ -n "${box:-}" ] || return 0
    kill "$box" 2>/dev/null || true
    wait "$box" 2>/dev/null || true
    box=""
}
# in_container COMMAND...: run as a process of the container, with its
# credentials (root of its user namespace, 65534 outside).
in_container() { nsenter -t "$box" -U -n "$@"; }
export container_report=$'lo   65536 DOWN\n\nh0  02:00:00:00:00:01 1500 DOWN\n   Veth interface\n   Peer in namespace: pod as c0\n\nvc  02:00:00:00:00:03 1500 DOWN\n   Veth interface\n   Peer in namespace: ctr as eth0\n\n'
# container_dry_run: the dry run, for the calls that the stopped runs
# trace; it must give the container's report.
container_dry_run() {
    dry_run traced_report %network,setns
    cmp -s /run/dry-out <(printf '%s' "$container_report") || { echo "undisturbed run differs"; cat /run/dry-out; cat /run/dry >&2; }
}

# container_attack MOMENT: MOMENT is "bound" (right after the bind of the
# namespace-id exchange's socket: what the container sends is queued before
# the request and must be discarded) or "before-request" (right after the
# call that precedes the request's sendto: what it sends then must be
# refused). Where those calls are is read from a dry run.
container_attack() {
    container
    container_dry_run
    local entered request line into call at
    # The first namespace-id request, made in ctr.
    entered=$(entering ctr)
    request=$(line_of /run/dry '^sendto\(.*nlmsg_type=(RTM_GETNSID|0x5a)' "$entered")
    holds "the request made in ctr" [ "$(last_line_of /run/dry '^setns\(' "$request")" = "$entered" ]
    if [ "$1" = bound ]; then
        line=$(last_line_of /run/dry '^bind\(' "$request")
    else
        line=$(last_line_of /run/dry '^[a-z0-9_]+\(' "$request")
    fi
    into=$(position /run/dry "$entered")
    call=$(call_on /run/dry "$line")
    at=$(position /run/dry "$line")
    stoppable /run/trace traced_report -o /run/trace -e trace=%network,setns \
        -e inject=setns:signal=SIGSTOP:when="$into" -e inject="$call":signal=SIGSTOP:when="$at" \
        >/run/out 2>/run/err

    stopped 1
    holds "stopped in ctr" same_namespace "/proc/$tracee/ns/net" /run/netns/ctr
    : >/run/held
    # Started directly, not through a function, so that its pid is the holder's.
    nsenter -t "$box" -U -n /run/netlink_sender hold "$tracee" >>/run/held &
    local holder=$!
    at_exit "kill $holder 2>/dev/null"
    until_true 10 held
    resume

    stopped 2
    # One target: the report's socket; its port is not the one held.
    in_container /run/netlink_sender send "$tracee" >/run/sent
    sed 's/^sent [0-9]*:/container sent to the report:/' /run/sent
    resume
    finished || echo "the report ended with status $?"
    kill "$holder"
    end_container
    report_output
}
# held: the container's holder of the port has said so.
held() { [ "$(cat /run/held)" = held ]; }
# listing_attack: the container holds the peer of vc (its eth0), and queues
# two datagrams on the socket of the report's link listing in its namespace,
# between that socket's bind and its connect. Read as replies, they would
# fail the listing and hide the peer; discarded, they change nothing.
listing_attack() {
    container
    container_dry_run
    # h0's search ends in pod, where it finds c0; vc's begins in ctr, and
    # the next bind there is that of the listing's socket.
    local entered line at
    entered=$(line_of /run/dry "$(setns_into ctr)" "$(entering pod)")
    line=$(line_of /run/dry '^bind\(' "$entered")
    holds "a listing follows the bind" line_of /run/dry 'RTM_GETLINK|nlmsg_type=0x12' "$line" >/dev/null
    at=$(position /run/dry "$line")
    stoppable /run/trace traced_report -o /run/trace -e trace=%network,setns \
        -e inject=bind:signal=SIGSTOP:when="$at" >/run/out 2>/run/err
    stopped 1
    holds "stopped in ctr" same_namespace "/proc/$tracee/ns/net" /run/netns/ctr
    in_container /run/netlink_sender send >/run/sent
    in_container /run/netlink_sender send >>/run/sent
    sed 's/^sent [0-9]*:/container sent to the report:/' /run/sent
    resume
    finished || echo "the report ended with status $?"
    end_container
    report_output
}
# id_swap: h0's peer c0 is in pod; the container's namespace, entry ctr
# (before pod), has no link to the root and so no id for it. Its veth spoof
# points at h0 as c0 does, its other end in a namespace of the container's
# own, which ctr knows as 0: the spoof carries the netnsid 0. The report is
# stopped after its link dump in ctr, at the socket of its namespace-id
# exchange there; the container ends its inner namespace, which frees the
# id 0 in ctr (once the kernel has torn it down; the container waits for
# that), and gives that id to the root's namespace, named by a pid (RTM_NEWNSID
# with NETNSA_PID). Asked now, the id under which ctr knows the root is the
# spoof's netnsid as it was listed. Only the root's own id for ctr, which
# the container cannot set, tells the spoof from c0.
id_swap() {
    h0_and_c0_in_pod
    # The container's shell expands its own variables.
    # shellcheck disable=SC2016
    setpriv --reuid=65534 --regid=65534 --clear-groups unshare --user --map-root-user --net bash -c '
        unshare --net sleep 300 &
        inner=$!
        trap "kill $inner 2>/dev/null; exit 0" TERM
        for i in $(seq 1000); do
            [ "$(readlink /proc/$inner/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
            sleep 0.01
        done
        ip link add spoof index $c0_index type veth peer name q index $h0_index netns $inner
        sleep 300 &
        keeper=$!
        trap "kill $inner $keeper 2>/dev/null; exit 0" TERM
        wait $keeper' id-swap-box &
    box=$!
    at_exit end_container
    until_true 10 spoof_made spoof
    touch /run/netns/ctr
    mount --bind "/proc/$box/ns/net" /run/netns/ctr
    cp "$TOOLS/netlink_sender" /run/netlink_sender
    holds "the spoof points at h0" [ "$(link_index spoof ctr)" = "$h0_index" ]
    holds "the spoof carries the netnsid 0" [ "$(ip -n ctr -j link show spoof | jq '.[0].link_netnsid')" = 0 ]
    holds "ctr has no id for the root" [ -z "$(ip -n ctr netns list-id | grep -v -e 'nsid 0 ')" ]

    dry_run traced_report socket,sendto,setns
    local entered request line at
    # The first namespace-id request, made in ctr, and its socket.
    entered=$(entering ctr)
    request=$(line_of /run/dry '^sendto\(.*nlmsg_type=(RTM_GETNSID|0x5a)' "$entered")
    holds "the request made in ctr" [ "$(last_line_of /run/dry '^setns\(' "$request")" = "$entered" ]
    line=$(last_line_of /run/dry '^socket\(' "$request")
    at=$(position /run/dry "$line")
    stoppable /run/trace traced_report -o /run/trace -e trace=socket,sendto,setns \
        -e inject=socket:signal=SIGSTOP:when="$at" >/run/out 2>/run/err
    stopped 1
    holds "stopped in ctr" same_namespace "/proc/$tracee/ns/net" /run/netns/ctr
    local inner="" child children=()
    read -r -a children <<<"$(cat /proc/"$box"/task/*/children)"
    for child in "${children[@]}"; do
        if in_other_namespace_of "$child"; then inner=$child; fi
    done
    holds "the inner namespace's holder found" [ -n "$inner" ]
    kill "$inner"
    # The id is free once the kernel has torn the inner namespace down.
    until_true 30 assigned $$
    holds "ctr knows the root as 0" [ -n "$(ip -n ctr netns list-id | grep -e 'nsid 0 ')" ]
    resume
    finished || echo "the report ended with status $?"
    end_container
    report_output
}
# assigned PID: the container has given the namespace of PID the id 0 in its
# own.
assigned() { [ "$(in_container /run/netlink_sender assign 0 "$1")" = assigned ]; }
# in_other_namespace_of PID: the process is in a network namespace other than
# the container's.
in_other_namespace_of() { [ "$(readlink "/proc/$1/ns/net")" != "$(readlink "/proc/$box/ns/net")" ]; }
if [ "$(id -u)" = 0 ] && setpriv --reuid=65534 --regid=65534 --clear-groups \
        unshare --user --map-root-user --net true 2>/dev/null; then
    expect "a datagram a container queues on the report's socket is discarded" \
        "container sent to the report: delivered
$container_report" "container_attack bound"
    expect "a datagram a container sends before the request is refused" \
        "container sent to the report: connection refused
$container_report" "container_attack before-request"
    expect "datagrams a container queues on the socket that lists its links are all discarded" \
        "container sent to the report: delivered
container sent to the report: delivered
$container_report" listing_attack
    expect "a container that gives the root's namespace the id its spoof carries still has no peer of the root" \
        $'lo   65536 DOWN\n\nh0  02:00:00:00:00:01 1500 DOWN\n   Veth interface\n   Peer in namespace: pod as c0\n\n' \
        id_swap
else
    skip "a container's datagrams never reach a listing" "no unprivileged user namespaces"
fi

# --- Index reuse by a moved-in end -------------------------------------------
#
# h0 (index 7) with its peer c0 (index 9) in pod, and the report stopped at
# its setns into pod, after the start-of-run link dump and h0's header line.
h0_in_pod_stopped_in_pod() {
    ip netns add pod
    ip link add h0 index "$h0_index" address 02:00:00:00:00:01 type veth \
        peer name c0 index "$c0_index" address 02:00:00:00:00:02 netns pod
    dry_run traced_report setns
    local at
    at=$(position /run/dry "$(entering pod)")
    stoppable /run/trace traced_report -o /run/trace -e trace=setns -e inject=setns:signal=SIGSTOP:when="$at" \
        >/run/out 2>/run/err
    stopped 1
    holds "stopped in pod" same_namespace "/proc/$tracee/ns/net" /run/netns/pod
}

# h0's peer is in pod. The report is stopped at its setns into pod, after
# the start-of-run link dump and h0's header line. Then the pod is made
# again: h0 goes, and a new pair made inside the pod has its host end moved
# into the root, where it keeps h0's index; its pod end has c0's index. Every
# index check holds for the new pod end, but it is not h0's peer.
# The two ends get indices of their own: the new pair is made in the pod
# with both.
index_reused() { # NAME ADDRESS of the moved-in end
    local h0_index=7 c0_index=9
    h0_in_pod_stopped_in_pod
    ip link del h0
    ip -n pod link add "$1" index "$h0_index" address "$2" type veth \
        peer name n1 index "$c0_index" address 02:00:00:00:00:04
    ip -n pod link set "$1" netns $$
    holds "the moved-in end has h0's index" [ "$(ifindex "$1")" = "$h0_index" ]
    holds "n1 points at it" [ "$(link_index n1 pod)" = "$h0_index" ]
    holds "n1 has c0's index" [ "$(ifindex n1 pod)" = "$c0_index" ]
    resume
    finished
    report_output
}
reused=$'lo   65536 DOWN\n\nh0  02:00:00:00:00:01 1500 DOWN\n   Veth interface\n   '"$notfound"$'\n\n'
expect "a link replaced by a moved-in end with another name gets no peer" "$reused" \
    "index_reused n0 02:00:00:00:00:03"
expect "a link replaced by a moved-in end with its name gets no peer" "$reused" \
    "index_reused h0 02:00:00:00:00:03"

# h0 made again at its index, with its name, its hardware address and its
# peer's index, but its peer n1 in another named namespace, q, which the walk
# reaches after pod. Every check of indices, names and addresses holds for
# n1; only the namespace id tells the two apart: the one the starting
# namespace gives q is not the netnsid that h0 was listed with. A run made
# afterwards finds n1, so the world is as the case needs it.
remade_with_its_peer_elsewhere() {
    ip netns add q
    local h0_index=7 c0_index=9
    h0_in_pod_stopped_in_pod
    ip link del h0
    ip link add h0 index $h0_index address 02:00:00:00:00:01 type veth \
        peer name n1 index $c0_index address 02:00:00:00:00:04 netns q
    holds "h0 has its index" [ "$(ifindex h0)" = "$h0_index" ]
    holds "h0 points at n1" [ "$(link_index h0)" = "$c0_index" ]
    holds "n1 points at h0" [ "$(link_index n1 q)" = "$h0_index" ]
    resume
    finished
    report_output
    env -i PATH="$PATH" "${sanitizer_env[@]}" "$LSLINK" | grep -q -x -e '   Peer in namespace: q as n1' ||
        echo "a fresh run does not find n1"
}
expect "a link made again with its name, address and peer index, its peer in another namespace, gets no peer" \
    "$reused" remade_with_its_peer_elsewhere

# --- Address churn that leaves a link alone ----------------------------------
#
# f holds enough addresses that one address dump of the namespace takes
# several datagrams; s, the last link, holds ten. While s's addresses are
# listed, the report is stopped after every read, and an address of w is
# added or removed: every dump made for s is interrupted, but s's own
# addresses never change.
# ip_addresses LINK: the lines iproute2 implies for a link's addresses.
ip_addresses() { ip -4 -j addr show dev "$1" | jq -r '.[0].addr_info[] | "   \(.local)/\(.prefixlen)"'; }
# w_toggled STOP: an address of w added at odd stops, removed at even ones.
w_toggled() {
    if [ $(($1 % 2)) = 1 ]; then ip addr add 10.3.0.2/32 dev w; else ip addr del 10.3.0.2/32 dev w; fi
}
addresses_of_stable_link() {
    ip link add f address 02:00:00:00:00:0f type ifb
    ip link add w address 02:00:00:00:00:0a type ifb
    ip link add s address 02:00:00:00:00:05 type ifb
    for i in $(seq 2000); do echo "addr add 10.1.$((i / 250)).$((i % 250 + 1))/32 dev f"; done | ip -batch -
    for i in $(seq 10); do ip addr add "10.2.0.$i/24" dev s; done
    ip addr add 10.3.0.1/24 dev w
    {
        printf 'lo   65536 DOWN\n\n'
        printf 'f  02:00:00:00:00:0f 1500 DOWN\n'; ip_addresses f; echo
        printf 'w  02:00:00:00:00:0a 1500 DOWN\n'; ip_addresses w; echo
        printf 's  02:00:00:00:00:05 1500 DOWN\n'; ip_addresses s; echo
    } >/run/expected
    # s's listing is the socket whose address dump the barrier for s, the
    # request for that link alone, follows; its reads are the recvfrom calls
    # from there on.
    dry_run traced_report socket,sendto,recvfrom
    cmp -s /run/dry-out /run/expected || echo "undisturbed run differs"
    local socket from first reads
    socket=$(address_dump_of s)
    from=$(position /run/dry "$socket")
    first=$(position /run/dry "$(line_of /run/dry '^recvfrom\(' "$socket")")
    reads=$(sed -n "$socket,\$p" /run/dry | grep -c -e '^recvfrom(.*) = [1-9]')
    # A change after the first read reaches a datagram still to be made.
    [ "$reads" -ge 4 ] || echo "s's dump takes only $reads datagrams"
    stepped /run/trace w_toggled traced_report -o /run/trace -e trace=socket,recvfrom \
        -e inject=recvfrom:signal=SIGSTOP:when="$first"+ >/run/out
    [ "$stops" -ge 2 ] || echo "stopped only $stops times"
    cmp -s /run/out /run/expected && echo "s has its ten addresses"
    # Every dump made for s was interrupted: the sockets from s's first on.
    local dumps interrupted
    dumps=$(($(grep -c -e '^socket(' /run/trace) - from + 1))
    interrupted=$(awk -v from="$from" '/^socket\(/ { n++ } /^recvfrom\(.*NLM_F_DUMP_INTR/ { seen[n] = 1 }
        END { for (i = from; i <= n; i++) c += seen[i]; print c + 0 }' /run/trace)
    [ "$interrupted" = "$dumps" ] && echo "every dump for s interrupted"
}
expect "a link's addresses are listed while other links' addresses change between all reads" \
    $'s has its ten addresses\nevery dump for s interrupted\n' addresses_of_stable_link

# --- Out of memory -----------------------------------------------------------
#
# The static copy under a limit on its address space, from sizes at which it
# cannot even start up to ones at which it prints its whole report. Where the
# C library's start-up fails (before the program's first system call), it
# says so itself; once the program runs, every run must end with status 0,
# nothing on standard error and a report that memory_verdict.awk calls
# whole, degraded (a listing that found no memory left out: a link's
# address lines, a remote peer shown as not found), linkfail (the one line
# of a failed link listing) or error (cut short with the line that says
# so). Never a block cut without a word, never a veth block without its
# peer line.
# memory_sweep STEP: STEP kilobytes between sizes. prlimit takes bytes.
memory_sweep() {
    env -i PATH="$PATH" "$LSLINK_STATIC" >/run/whole
    local size=512 complete=0 began=0 short=0 bad=0 status cut verdict
    while [ $complete -lt 3 ]; do
        size=$((size + $1))
        [ $size -lt 65536 ] || { echo "no complete report below 64 MiB"; break; }
        status=0
        # The shell's own note of a crash goes nowhere; the program's
        # standard error to /run/err.
        { env -i PATH="$PATH" strace -qq -o /run/sweep -e trace=openat,socket,execve \
            prlimit --as=$((size * 1024)) "$LSLINK_STATIC" >/run/out 2>/run/err || status=$?; } 2>/dev/null
        # The program's own first calls: its namespace file, its first socket.
        if ! grep -q -e '^openat(.*/ns/net"' -e '^socket(' /run/sweep; then
            [ $began = 0 ] && continue
            echo "$size KiB: stopped before its first call, after it had run at smaller sizes"
            continue
        fi
        began=$((began + 1))
        cut=$([ -z "$(tail -c 1 /run/out)" ]; echo $?)
        verdict=$(memory_verdict /run/whole "$cut" /run/out)
        case "$status ${verdict%% *} $(wc -c </run/err)" in
        "0 whole 0" | "0 degraded 0" | "0 linkfail 0" | "0 error 0") ;;
        *)
            bad=$((bad + 1))
            if [ $bad -le 3 ]; then
                echo "$size KiB: exit status $status, $verdict, $(wc -c </run/err) bytes on stderr"
                head -n 2 /run/err
                diff /run/whole /run/out | head -n 6
            fi
            ;;
        esac
        if cmp -s /run/out /run/whole; then complete=$((complete + 1)); else complete=0 short=$((short + 1)); fi
    done
    [ $bad = 0 ] || echo "$bad sizes failed"
    [ $short -gt 0 ] && echo "ran short of memory inside the program at $short sizes"
    [ $complete = 3 ] && echo "whole report from $((size - 2 * $1)) KiB"
}
small_namespace() {
    ip netns add pod
    ip link add h0 address 02:00:00:00:00:01 type veth peer name c0 netns pod
    ip addr add 10.0.0.1/24 dev h0
    ip addr add 10.0.0.2/24 dev h0
    memory_sweep 8 | sed 's/from [0-9]* KiB/at last/'
}
# big is searched first, for the peer in pod too.
large_namespace() {
    ip link add va type veth peer name vb
    ip netns add pod
    ip link add h0 address 02:00:00:00:00:01 type veth peer name c0 netns pod
    ip netns add big
    ip link add h1 address 02:00:00:00:00:02 type veth peer name c1 netns big
    ip addr add 10.0.0.1/24 dev h1
    for i in $(seq 4000); do echo "link add d$i type ifb"; done | ip -n big -batch -
    memory_sweep 8 | sed 's/from [0-9]* KiB/at last/'
}
if [ "$LSLINK_STATIC" = - ]; then
    skip "out of memory at any size" "no static copy in this build"
else
    expect "out of memory at any size: never an abort, a consistent report" \
        $'ran short of memory inside the program at sizes\nwhole report at last\n' \
        "small_namespace | sed 's/at [0-9]* sizes/at sizes/'"
    expect "out of memory with a 4000-link named namespace: no block cut, every peer line" \
        $'ran short of memory inside the program at sizes\nwhole report at last\n' \
        "large_namespace | sed 's/at [0-9]* sizes/at sizes/'"
fi

finish

# Nothing lost, nothing hung, nothing misread: dumps interrupted on purpose,
# link messages larger than a read buffer, a starting namespace read through
# another pid namespace's /proc, entries that are not namespaces, and a
# standard output left non-blocking with a slow reader. Each case is a
# function, run in a fresh namespace of its own. How the report fares under
# churn is measured by tests/soak/churn.sh.
source "$(dirname "$0")/lib.sh"
export NONBLOCKING=$TOOLS/nonblocking

# links COUNT [NAMESPACE]: that many ifb links k1, k2, ... made at once.
links() {
    for i in $(seq "$1"); do echo "link add k$i type ifb"; done >/run/batch
    ip ${2:+-n "$2"} -batch /run/batch
}
# remote_pair: h0 with its peer eth0 in the named namespace web.
remote_pair() {
    ip netns add web
    ip link add h0 address 02:00:00:00:00:10 type veth peer name eth0 netns web
}
remote_found=$'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n   Peer in namespace: web as eth0\n\n'

# Interruptions made on purpose. The kernel marks a dump interrupted when the
# namespace's generation of links (or of addresses) has changed between two
# of its datagrams. The first datagram is made while the request is sent, the
# others as the reads drain the socket. Every exchange calls getsockname(2)
# between its send and its first read, so a report stopped just after that
# call (see stepped) and changed there makes the rest of that attempt's dump
# after the change. Every dump below is several datagrams long.

# stopped_report CHANGE [WHEN]: the report, stopped after the getsockname(2)
# of each exchange that WHEN selects (strace's when=, found by a dry run;
# every exchange without it) and changed by CHANGE at each stop; its sends
# traced into /run/trace.
stopped_report() {
    stepped /run/trace "$1" traced_report -o /run/trace -e trace=sendto,getsockname \
        -e inject=getsockname:signal=SIGSTOP${2:+:when=$2}
}
# exchange_after LINE: when= for the getsockname(2) of the exchange whose
# request is on LINE of the dry run's trace.
exchange_after() { position /run/dry "$(line_of /run/dry '^getsockname\(' "$1")"; }
# attempts PATTERN: how many requests matched.
attempts() { echo "attempts: $(grep -c "^sendto.*$1" /run/trace)"; }

# The first link dump gets a new link after its first datagram.
late_link() { ip link add late address 02:00:00:00:00:99 type ifb; }
one_repeat() {
    links 100
    dry_run traced_report sendto,getsockname
    stopped_report late_link "$(exchange_after "$(link_dump_request)")" >/run/out
    grep '^late ' /run/out
    local seqs
    # Link dumps only: each address dump's barrier asks for one link.
    seqs=$(grep 'RTM_GETLINK\|nlmsg_type=0x12' /run/trace | grep 'NLM_F_DUMP\|nlmsg_flags=0x3' |
        sed 's/.*nlmsg_seq=\([0-9]*\).*/\1/' | tr '\n' ' ')
    echo "requests: $(wc -w <<<"$seqs"), sequence numbers: ${seqs% }"
}
# Each attempt of the link dump gets a new link.
link_added() { ip link add "c$1" type ifb; }
links_every_time() {
    links 50
    stopped_report link_added
    attempts RTM_GETLINK
}
# lo and a0 hold 500 addresses each, far more than a first datagram holds.
# Each stop after the link dump adds one address to both, inside the subnet
# of their first one, which the kernel appends as a secondary address at the
# end of the link's list, so in a later datagram of the attempt: every
# attempt is interrupted, and each selects one address more for its link
# than the attempt before it did.
addresses_added() {
    ip addr add 127.1.$(($1 / 250)).$(($1 % 250 + 1))/8 dev lo &&
        ip addr add 10.0.$((2 + $1 / 250)).$(($1 % 250 + 1))/16 dev a0
}
addresses_every_time() {
    ip link add a0 address 02:00:00:00:00:a0 type ifb
    for i in $(seq 500); do
        echo "addr add 127.0.$((i / 250)).$((i % 250 + 1))/8 dev lo"
        echo "addr add 10.0.$((i / 250)).$((i % 250 + 1))/16 dev a0"
    done >/run/batch
    ip -batch /run/batch
    dry_run traced_report sendto,getsockname
    stopped_report addresses_added "$(exchange_after "$(line_of /run/dry '^sendto\(.*RTM_GETADDR')")+"
    attempts RTM_GETADDR
}
# Each stop adds a link to web; the exchanges in the starting namespace
# before the search do not see web's links.
web_link_added() { ip -n web link add "c$1" type ifb; }
remote_every_time() {
    remote_pair
    links 50 web
    stopped_report web_link_added
    attempts 'nlmsg_type=0x12'
}
# A change at the head of the same link's list. The kernel resumes each
# datagram of an address dump at the position inside the link's list where
# the one before stopped, so a host-scope address (which goes first in the
# list) added or removed after an attempt's first datagram makes the rest of
# that attempt repeat or skip one stable address. Two attempts changed alike
# are both interrupted and select the same wrong set. s1 holds 1,500
# addresses, far more than one datagram holds; its address dumps are the
# socket(2) calls from the one that a dry run finds for it on, and their
# getsockname(2) calls from the one after that (lo's comes first). Each attempt stops after socket(2), before its request,
# and after getsockname(2), after its first datagram: the address is
# toggled after the first attempt's first datagram, back before the second
# attempt, and again after its first datagram. The report must then print
# s1's addresses as the kernel has them at the end, each once.
head_toggled() {
    if ip -4 -o addr show dev s1 | grep -q " 10.9.9.9/32 "; then
        ip addr del 10.9.9.9/32 dev s1
    else
        ip addr add 10.9.9.9/32 scope host dev s1
    fi
}
head_toggled_at() { [ "$1" -lt 2 ] || [ "$1" -gt 4 ] || head_toggled; }
same_link_head_churn() {
    ip link add s1 address 02:00:00:00:00:51 type ifb
    for i in $(seq 1500); do echo "addr add 10.1.$((i / 250)).$((i % 250 + 1))/16 dev s1"; done >/run/batch
    ip -batch /run/batch
    [ "$1" = repeated ] || head_toggled
    dry_run traced_report socket,sendto,getsockname
    local socket sockets names
    socket=$(address_dump_of s1)
    sockets=$(position /run/dry "$socket")
    names=$(position /run/dry "$(line_of /run/dry '^getsockname\(' "$socket")")
    stepped /run/trace head_toggled_at traced_report -o /run/trace -e trace=socket,getsockname,sendto \
        -e inject=socket:signal=SIGSTOP:when="$sockets"+ \
        -e inject=getsockname:signal=SIGSTOP:when="$names"+ >/run/out
    echo "s1's address dumps: $(($(grep -c '^sendto.*RTM_GETADDR' /run/trace) - 1))"
    awk '/^s1 / { on = 1; next } on && /^   / { print $1; next } { on = 0 }' /run/out | sort >/run/printed
    ip -4 -j addr show dev s1 | jq -r '.[0].addr_info[] | "\(.local)/\(.prefixlen)"' | sort >/run/kernel
    local head=no
    [ "$(grep -c '^10\.9\.9\.9/' /run/printed)" = "$(grep -c '^10\.9\.9\.9/' /run/kernel)" ] && head=yes
    grep -v '^10\.9\.9\.9/' /run/printed >/run/printed-stable || true
    echo "stable addresses: $(comm -23 <(grep -v '^10\.9\.9\.9/' /run/kernel) /run/printed-stable | wc -l) missing," \
        "$(uniq -d /run/printed-stable | wc -l) printed twice, $(grep -c . /run/printed-stable) printed"
    echo "the toggled address printed as the kernel has it: $head"
}
# What two interrupted attempts still settle: m1's three addresses lie
# inside the dump's first datagram, followed there by a0's, so each attempt
# walked all of m1's list in one pass, whatever changed after that first
# datagram. m1's first two attempts (the getsockname(2) that a dry run finds
# after its request, and the next) each get one address more on a0 after
# their first datagram, so both are interrupted; a third attempt would be
# clean.
a0_grown() { ip addr add "10.0.3.$1/16" dev a0; }
interior_run_settled() {
    ip link add m1 address 02:00:00:00:00:61 type ifb
    ip link add a0 address 02:00:00:00:00:a0 type ifb
    for i in 1 2 3; do echo "addr add 10.6.0.$i/24 dev m1"; done >/run/batch
    for i in $(seq 500); do echo "addr add 10.0.$((i / 250)).$((i % 250 + 1))/16 dev a0"; done >>/run/batch
    ip -batch /run/batch
    dry_run traced_report socket,sendto,getsockname
    local first
    first=$(position /run/dry "$(line_of /run/dry '^getsockname\(' "$(address_dump_of m1)")")
    stepped /run/trace a0_grown traced_report -o /run/trace -e trace=getsockname,sendto \
        -e inject=getsockname:signal=SIGSTOP:when="$first..$((first + 1))" >/run/out
    sed -n '/^m1 /,/^$/p' /run/out
    # lo's dump and a0's come before and after m1's.
    echo "m1's address dumps: $(($(grep -c '^sendto.*RTM_GETADDR' /run/trace) - 2))"
}
# A change of a link's addresses that the kernel's mark can miss: made after
# the link's address dump has read its end and before its barrier is sent
# (the report stopped after the read of that dump's last datagram, found by a
# dry run), it queues its notification ahead of the barrier's answer. The
# attempt is made again, and the repeat has the new address. This shows the
# kernel's side of the rule: the dump's connected socket gets the group's
# notifications, and the barrier is read behind them.
t1_grown() { ip addr add 10.7.0.2/24 dev t1; }
change_before_barrier() {
    ip link add t1 address 02:00:00:00:00:71 type ifb
    ip addr add 10.7.0.1/24 dev t1
    dry_run traced_report sendto,recvfrom
    # The last read before t1's barrier.
    local read
    read=$(position /run/dry "$(last_line_of /run/dry '^recvfrom\(' "$(barrier_of t1)")")
    stepped /run/trace t1_grown traced_report -o /run/trace -e trace=sendto,recvfrom \
        -e inject=recvfrom:signal=SIGSTOP:when="$read" >/run/out
    sed -n '/^t1 /,/^$/p' /run/out
    echo "t1's address dumps: $(($(grep -c '^sendto.*RTM_GETADDR' /run/trace) - 1))"
}
if command -v strace >/dev/null; then
    expect "an interrupted link dump is made again, and the repeat shows the new link" \
        $'late  02:00:00:00:00:99 1500 DOWN\nrequests: 2, sequence numbers: 1 2\n' one_repeat
    expect "a link dump interrupted at every attempt: the error line, after 32 attempts" \
        $'Error listing links: results may be incomplete or inconsistent\nattempts: 32\n' \
        links_every_time
    expect "an address dump interrupted at every attempt: the link without address lines" \
        $'lo   65536 DOWN\n\na0  02:00:00:00:00:a0 1500 DOWN\n\nattempts: 64\n' addresses_every_time
    expect "two interrupted attempts that walked all of a link's list in one pass each settle it" \
        $'m1  02:00:00:00:00:61 1500 DOWN\n   10.6.0.1/24\n   10.6.0.2/24\n   10.6.0.3/24\n\nm1\'s address dumps: 2\n' \
        interior_run_settled
    expect "a change of the link's addresses between its dump's end and the barrier: made again" \
        $'t1  02:00:00:00:00:71 1500 DOWN\n   10.7.0.1/24\n   10.7.0.2/24\n\nt1\'s address dumps: 2\n' \
        change_before_barrier
    for toggle in skipped repeated; do
        expect "head churn on the same link: a stable address $toggle alike in two attempts is not settled" \
            $'s1\'s address dumps: 3\nstable addresses: 0 missing, 0 printed twice, 1500 printed\nthe toggled address printed as the kernel has it: yes\n' \
            "same_link_head_churn $toggle"
    done
    expect "a remote link listing interrupted at every attempt: not found" \
        $'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n   Peer not found — may be deleted or hidden\n\nattempts: 32\n' \
        remote_every_time
else
    skip "interrupted dumps made on purpose" "strace is not installed"
fi

# 496 alternative names of 127 bytes make one link message of about 69 KB,
# more than the first read buffer holds.
many_altnames() {
    ip link add big address 02:00:00:00:00:01 type ifb
    ip addr add 10.0.0.1/24 dev big
    ip link add after address 02:00:00:00:00:02 type ifb
    local prefix
    prefix=$(printf 'a%.0s' $(seq 124))
    for i in $(seq 496); do printf 'link property add dev big altname %s%03d\n' "$prefix" "$i"; done >/run/batch
    ip -batch /run/batch
    [ "$(ip link show big | grep -c altname)" = 496 ]
    report
}
expect "a link message larger than 64 KiB is read whole" \
    $'lo   65536 DOWN\n\nbig  02:00:00:00:00:01 1500 DOWN\n   10.0.0.1/24\n\nafter  02:00:00:00:00:02 1500 DOWN\n\n' \
    many_altnames

# In a pid namespace of its own with the outer /proc, the program's pid is 1
# there, and /proc/1 is another process.
outer_proc() {
    remote_pair
    ip link add e1 address 02:00:00:00:00:20 type ifb
    ip addr add 10.0.0.1/24 dev e1
    ip -n web link add e9 type ifb
    ip -n web addr add 10.9.9.9/24 dev e9
    env -i PATH="$PATH" "${sanitizer_env[@]}" unshare --pid --fork "$LSLINK"
}
expect "the starting namespace is the thread's own, whatever pid namespace /proc belongs to" \
    "${remote_found%$'\n'}"$'\ne1  02:00:00:00:00:20 1500 DOWN\n   10.0.0.1/24\n\n' outer_proc

# A FIFO blocks an open until a writer comes; a symbolic link can lead to one.
not_namespaces() {
    remote_pair
    mkfifo /run/netns/a-fifo /run/fifo
    ln -s /run/fifo /run/netns/b-link
    mknod /run/netns/c-device c 1 3
    timeout 30 strace -qq -o /run/trace -e trace=openat,close env -i PATH="$PATH" "${traced_sanitizer_env[@]}" "$LSLINK"
    entry_opens /run/trace
}
expect "entries that are FIFOs, sockets or devices are never opened, and none blocks" \
    "$remote_found"$'looked up b-link\nlooked up web\nreopened web\n' not_namespaces

# The report of 150 links is larger than a 4 KiB pipe and than what a
# terminal takes at once.
links_with_addresses() {
    for i in $(seq 150); do echo "link add n$i type ifb"; echo "addr add 10.1.$i.1/24 dev n$i"; done >/run/batch
    ip -batch /run/batch
}
nonblocking_report() { env -i PATH="$PATH" "${sanitizer_env[@]}" "$NONBLOCKING" --pipe-size 4096 "$LSLINK"; }
late_reader() {
    links_with_addresses
    report >/run/want
    nonblocking_report | (sleep 1; cat) >/run/got
    cmp /run/want /run/got && echo same
}
expect "a non-blocking pipe with a slow reader gets every byte" "same"$'\n' late_reader
slow_reader() {
    links_with_addresses
    report >/run/want
    nonblocking_report | while IFS= read -r line; do printf '%s\n' "$line"; sleep 0.001; done >/run/got
    cmp /run/want /run/got && echo same
}
expect "a non-blocking pipe with a steady slow reader has no holes" "same"$'\n' slow_reader
# The reader holds the pipe open and reads nothing until the trace shows a
# write that would block: the pipe is full, and the report waits for it in
# poll(2) with no time limit, instead of spinning on writes that fail.
stalled_reader() {
    links_with_addresses
    report >/run/want
    mkfifo /run/pipe
    "$NONBLOCKING" --pipe-size 4096 env -i PATH="$PATH" strace -qq -o /run/trace -e trace=write,poll \
        env "${traced_sanitizer_env[@]}" "$LSLINK" >/run/pipe &
    local writer=$!
    exec 3</run/pipe
    until_true 60 grep -qs '^write(1, .* = -1 EAGAIN' /run/trace
    cat <&3 >/run/got
    exec 3<&-
    wait $writer
    cmp /run/want /run/got && echo same
    sed -n 's/^\(poll(\[{fd=1, .*)\) *= .*/\1/p' /run/trace | sort -u
}
if command -v strace >/dev/null; then
    expect "a stalled reader of a non-blocking pipe is waited for, without a time limit" \
        "same"$'\npoll([{fd=1, events=POLLOUT}], 1, -1)\n' stalled_reader
else
    skip "a stalled reader of a non-blocking pipe is waited for, without a time limit" \
        "strace is not installed"
fi

# 3000 links make a report larger than the terminal and the pipe behind it
# hold together; the reader starts after the report would have been written.
late_terminal_reader() {
    for i in $(seq 3000); do echo "link add t$i type ifb"; done >/run/batch
    ip -batch /run/batch
    report_on_pty TERM=dumb >/run/want
    env -i PATH="$PATH" "${sanitizer_env[@]}" "$PTYRUN" "$NONBLOCKING" env TERM=dumb "$LSLINK" |
        (sleep 3; cat) >/run/got
    [ "$(wc -c </run/want)" -gt 100000 ] && cmp /run/want /run/got && echo same
}
expect "a non-blocking terminal with a slow reader gets every byte" "same"$'\n' late_terminal_reader

# A remote peer makes the listing of the namespace directory run.
small_stack() {
    remote_pair
    env -i PATH="$PATH" prlimit --stack=32768 "$LSLINK"
}
if [ -n "$sanitized" ]; then
    skip "a 32 KiB stack is enough" "the sanitizers need a larger stack"
else
    expect "a 32 KiB stack is enough" "$remote_found" small_stack
fi

finish

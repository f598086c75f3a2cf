# Nothing lost, nothing hung, nothing misread: interrupted dumps under churn,
# link messages larger than a read buffer, a starting namespace read through
# another pid namespace's /proc, entries that are not namespaces, and a
# standard output left non-blocking with a slow reader. Each case is a
# function, run in a fresh namespace of its own.
source "$(dirname "$0")/lib.sh"
export NONBLOCKING
NONBLOCKING=$(dirname "$PTYRUN")/nonblocking
export RUNS=${LOSSLESS_RUNS:-20}

# links COUNT [NAMESPACE]: that many ifb links k1, k2, ... made at once.
links() {
    for i in $(seq "$1"); do echo "link add k$i type ifb"; done >/run/batch
    ip ${2:+-n "$2"} -batch /run/batch
}
# churner SCRIPT CHECK: runs the script in a loop in the background until
# the end of the case, and returns once CHECK has seen it take effect.
churner() {
    (while :; do eval "$1"; done) >/dev/null 2>&1 &
    churn_pid=$!
    trap "kill $churn_pid" EXIT
    until_true 10 quietly eval "$2"
}
quietly() { "$@" >/dev/null 2>&1; }
# remote_pair: h0 with its peer eth0 in the named namespace web.
remote_pair() {
    ip netns add web
    ip link add h0 address 02:00:00:00:00:10 type veth peer name eth0 netns web
}
remote_found=$'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n   Peer in namespace: web as eth0\n\n'

# 200 links with 10 addresses each while another link's address comes and
# goes: every run must show all 2000 of them.
address_churn() {
    ip link set lo up
    for i in $(seq 200); do
        echo "link add l$i type ifb"
        for j in $(seq 10); do echo "addr add 10.$i.$j.1/24 dev l$i"; done
    done >/run/batch
    ip -batch /run/batch
    ip link add churn type ifb
    churner 'ip addr add 172.16.0.1/24 dev churn; ip addr del 172.16.0.1/24 dev churn' \
        'ip addr show dev churn | grep -q 172.16'
    local complete=0 count
    for run in $(seq $RUNS); do
        count=$(report | awk '/^l[0-9]+ / { on = 1; next } /^[^ ]/ { on = 0 } on && /^   10\./' | wc -l)
        if [ "$count" = 2000 ]; then complete=$((complete + 1)); else echo "run $run: $count addresses"; fi
    done
    [ $complete = $RUNS ] && echo "$RUNS runs, all 2000 addresses in each"
}
link_churn() {
    links 100
    churner 'ip link add cv type veth peer name cw; ip link del cv' 'ip link show cv'
    local reports=0
    for run in $(seq $RUNS); do
        report >/run/out
        if grep -q '^k100 ' /run/out && ! grep -q '^Error' /run/out; then
            reports=$((reports + 1))
        else
            head -n 1 /run/out
        fi
    done
    [ $reports = $RUNS ] && echo "$RUNS runs, every one a report"
}
# Under the sanitizers the report is many times slower, and sees a churn
# loop as a release build would see one many times faster.
if [ -n "$sanitized" ]; then
    skip "address dumps interrupted by churn are made again" "sanitized build"
    skip "link dumps interrupted by churn are made again" "sanitized build"
else
    expect "address dumps interrupted by churn are made again: nothing lost in $RUNS runs" \
        "$RUNS runs, all 2000 addresses in each"$'\n' address_churn
    expect "link dumps interrupted by churn are made again: no error line in $RUNS runs" \
        "$RUNS runs, every one a report"$'\n' link_churn
fi

# Interruptions made on purpose: every read of a reply waits under strace,
# and the namespace changes while it waits.

# The second read of the first link dump waits until a link has been added.
traced_reached_a_read() { grep -q '^recvfrom' /run/trace 2>/dev/null; }
one_repeat() {
    links 100
    traced_report -o /run/trace -e trace=sendto,recvfrom \
        -e inject=recvfrom:delay_enter=2000000:when=2 >/run/out &
    local tracer=$!
    until_true 10 traced_reached_a_read
    ip link add late address 02:00:00:00:00:99 type ifb
    wait $tracer
    grep '^late ' /run/out
    local seqs
    seqs=$(grep 'RTM_GETLINK\|nlmsg_type=0x12' /run/trace | sed 's/.*nlmsg_seq=\([0-9]*\).*/\1/' | tr '\n' ' ')
    echo "requests: $(wc -w <<<"$seqs"), sequence numbers: ${seqs% }"
}
# delayed MICROSECONDS PATTERN: the report with every read delayed so long,
# then how many requests matched PATTERN.
delayed() {
    traced_report -o /run/trace -e trace=sendto,recvfrom -e inject=recvfrom:delay_enter=$1
    echo "attempts: $(grep -c "^sendto.*$2" /run/trace)"
}
links_every_time() {
    links 50
    churner 'ip link add cv type veth peer name cw; ip link del cv' 'ip link show cv'
    delayed 50000 RTM_GETLINK
}
addresses_every_time() {
    ip link add a0 address 02:00:00:00:00:a0 type ifb
    for i in $(seq 500); do echo "addr add 10.0.$((i / 250)).$((i % 250 + 1))/16 dev a0"; done >/run/batch
    ip -batch /run/batch
    churner 'ip addr add 127.0.0.2/8 dev lo; ip addr del 127.0.0.2/8 dev lo' \
        'ip addr show dev lo | grep -q 127.0.0.2'
    delayed 20000 RTM_GETADDR
}
remote_every_time() {
    remote_pair
    links 50 web
    churner 'ip -n web link add cv type veth peer name cw; ip -n web link del cv' 'ip -n web link show cv'
    delayed 50000 'nlmsg_type=0x12'
}
if command -v strace >/dev/null; then
    expect "an interrupted link dump is made again, and the repeat shows the new link" \
        $'late  02:00:00:00:00:99 1500 DOWN\nrequests: 2, sequence numbers: 1 2\n' one_repeat
    expect "a link dump interrupted at every attempt: the error line, after 32 attempts" \
        $'Error listing links: results may be incomplete or inconsistent\nattempts: 32\n' \
        links_every_time
    expect "an address dump interrupted at every attempt: the link without address lines" \
        $'lo   65536 DOWN\n\na0  02:00:00:00:00:a0 1500 DOWN\n\nattempts: 64\n' addresses_every_time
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
    for i in $(seq 496); do printf 'link property add dev big altname %s%03d\n' $prefix $i; done >/run/batch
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
    env -i PATH="$PATH" $SANITIZER_ENV unshare --pid --fork "$LSLINK"
}
expect "the starting namespace is the thread's own, whatever pid namespace /proc belongs to" \
    "${remote_found%$'\n'}"$'\ne1  02:00:00:00:00:20 1500 DOWN\n   10.0.0.1/24\n\n' outer_proc

# A FIFO blocks an open until a writer comes; a symbolic link can lead to one.
not_namespaces() {
    remote_pair
    mkfifo /run/netns/a-fifo /run/fifo
    ln -s /run/fifo /run/netns/b-link
    mknod /run/netns/c-device c 1 3
    timeout 30 strace -qq -o /run/trace -e trace=openat env -i PATH="$PATH" $TRACED_SANITIZER_ENV "$LSLINK"
    printf 'opened:'
    sed -n 's|.*"/var/run/netns/\([^"]\+\)".*= [0-9]*$| \1|p' /run/trace | tr -d '\n'
    echo
}
expect "entries that are FIFOs, sockets or devices are never opened, and none blocks" \
    "$remote_found"$'opened: b-link web\n' not_namespaces

# The report of 150 links is larger than a 4 KiB pipe and than what a
# terminal takes at once.
links_with_addresses() {
    for i in $(seq 150); do echo "link add n$i type ifb"; echo "addr add 10.1.$i.1/24 dev n$i"; done >/run/batch
    ip -batch /run/batch
}
nonblocking_report() { env -i PATH="$PATH" $SANITIZER_ENV "$NONBLOCKING" --pipe-size 4096 "$LSLINK"; }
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

# 3000 links make a report larger than the terminal and the pipe behind it
# hold together; the reader starts after the report would have been written.
late_terminal_reader() {
    for i in $(seq 3000); do echo "link add t$i type ifb"; done >/run/batch
    ip -batch /run/batch
    report_on_pty TERM=dumb >/run/want
    env -i PATH="$PATH" $SANITIZER_ENV "$PTYRUN" "$NONBLOCKING" env TERM=dumb "$LSLINK" |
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

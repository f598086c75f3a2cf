# Nothing lost, nothing hung, nothing misread: interrupted dumps under churn,
# link messages larger than a read buffer, a starting namespace read through
# another pid namespace's /proc, entries that are not namespaces, and a
# standard output left non-blocking with a slow reader.
source "$(dirname "$0")/lib.sh"
export NONBLOCKING
NONBLOCKING=$(dirname "$PTYRUN")/nonblocking
export RUNS=${LOSSLESS_RUNS:-20}

# Under the sanitizers the report is many times slower, and sees a churn
# loop as a release build would see one many times faster.
if [ -n "$sanitized" ]; then
    skip "address dumps interrupted by churn are made again" "sanitized build"
    skip "link dumps interrupted by churn are made again" "sanitized build"
else
# 200 links with 10 addresses each while another link's address comes and
# goes: every run must show all 2000 of them.
expect "address dumps interrupted by churn are made again: nothing lost in $RUNS runs" \
    "$RUNS runs, all 2000 addresses in each"$'\n' \
    "ip link set lo up
     for i in \$(seq 200); do
         echo \"link add l\$i type ifb\"
         for j in \$(seq 10); do echo \"addr add 10.\$i.\$j.1/24 dev l\$i\"; done
     done >/run/batch
     ip -batch /run/batch; ip link add churn type ifb
     (while :; do ip addr add 172.16.0.1/24 dev churn; ip addr del 172.16.0.1/24 dev churn; done) 2>/dev/null &
     churner=\$!; trap 'kill \$churner' EXIT
     complete=0
     for run in \$(seq \$RUNS); do
         count=\$($report_cmd | awk '/^l[0-9]+ / { on = 1; next } /^[^ ]/ { on = 0 } on && /^   10\\./' | wc -l)
         [ \"\$count\" = 2000 ] && complete=\$((complete + 1)) || echo \"run \$run: \$count addresses\"
     done
     [ \$complete = \$RUNS ] && echo \"\$RUNS runs, all 2000 addresses in each\""

expect "link dumps interrupted by churn are made again: no error line in $RUNS runs" \
    "$RUNS runs, every one a report"$'\n' \
    "for i in \$(seq 100); do echo \"link add k\$i type ifb\"; done >/run/batch; ip -batch /run/batch
     (while :; do ip link add cv type veth peer name cw; ip link del cv; done) 2>/dev/null &
     churner=\$!; trap 'kill \$churner' EXIT
     reports=0
     for run in \$(seq \$RUNS); do
         $report_cmd >/run/out
         grep -q '^k100 ' /run/out && ! grep -q '^Error' /run/out && reports=\$((reports + 1)) || head -n 1 /run/out
     done
     [ \$reports = \$RUNS ] && echo \"\$RUNS runs, every one a report\""
fi

# Interruptions made on purpose: every read of a reply waits under strace,
# and the namespace changes while it waits.
if command -v strace >/dev/null; then
# The second read of the first link dump waits until a link has been added.
expect "an interrupted link dump is made again, and the repeat shows the new link" \
    $'late  02:00:00:00:00:99 1500 DOWN\nrequests: 2, sequence numbers: 1 2\n' \
    "for i in \$(seq 100); do echo \"link add k\$i type ifb\"; done >/run/batch; ip -batch /run/batch
     strace -qq -o /run/trace -e trace=sendto,recvfrom -e inject=recvfrom:delay_enter=2000000:when=2 \
         $traced_report_cmd >/run/out &
     tracer=\$!
     for i in \$(seq 500); do grep -q '^recvfrom' /run/trace 2>/dev/null && break; sleep 0.01; done
     ip link add late address 02:00:00:00:00:99 type ifb
     wait \$tracer
     grep '^late ' /run/out
     grep 'RTM_GETLINK\|nlmsg_type=0x12' /run/trace | sed 's/.*nlmsg_seq=\([0-9]*\).*/\1/' | tr '\n' ' ' |
         sed 's/^/x /; s/ \$//' | awk '{ printf \"requests: %d, sequence numbers:\", NF - 1; for (i = 2; i <= NF; i++) printf \" %s\", \$i; print \"\" }'"

# churner SCRIPT CHECK: runs the script in a loop in the background until
# the end of the case, and returns once CHECK has seen it take effect.
churner='churner() {
        (while :; do eval "$1"; done) >/dev/null 2>&1 & churn_pid=$!; trap "kill $churn_pid" EXIT
        for i in $(seq 1000); do eval "$2" >/dev/null 2>&1 && return; sleep 0.005; done
        echo "the churn did not start"
    }
    '
# delayed_cmd MICROSECONDS: the report with every read delayed so long.
delayed_cmd() { echo "strace -qq -o /run/trace -e trace=sendto,recvfrom -e inject=recvfrom:delay_enter=$1 $traced_report_cmd"; }
attempts='echo "attempts: $(grep -c "^sendto.*$1" /run/trace)"'
expect "a link dump interrupted at every attempt: the error line, after 32 attempts" \
    $'Error listing links: results may be incomplete or inconsistent\nattempts: 32\n' \
    "$churner
     for i in \$(seq 50); do echo \"link add k\$i type ifb\"; done >/run/batch; ip -batch /run/batch
     churner 'ip link add cv type veth peer name cw; ip link del cv' 'ip link show cv'
     $(delayed_cmd 50000); set -- RTM_GETLINK; $attempts"
expect "an address dump interrupted at every attempt: the link without address lines" \
    $'lo   65536 DOWN\n\na0  02:00:00:00:00:a0 1500 DOWN\n\nattempts: 64\n' \
    "$churner
     ip link add a0 address 02:00:00:00:00:a0 type ifb
     for i in \$(seq 500); do echo \"addr add 10.0.\$((i / 250)).\$((i % 250 + 1))/16 dev a0\"; done >/run/batch
     ip -batch /run/batch
     churner 'ip addr add 127.0.0.2/8 dev lo; ip addr del 127.0.0.2/8 dev lo' 'ip addr show dev lo | grep -q 127.0.0.2'
     $(delayed_cmd 20000); set -- RTM_GETADDR; $attempts"
expect "a remote link listing interrupted at every attempt: not found" \
    $'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n   Peer not found — may be deleted or hidden\n\nattempts: 32\n' \
    "$churner
     ip netns add web; ip link add h0 address 02:00:00:00:00:10 type veth peer name eth0 netns web
     for i in \$(seq 50); do echo \"link add k\$i type ifb\"; done >/run/batch; ip -n web -batch /run/batch
     churner 'ip -n web link add cv type veth peer name cw; ip -n web link del cv' 'ip -n web link show cv'
     $(delayed_cmd 50000); set -- 'nlmsg_type=0x12'; $attempts"
else
    skip "interrupted dumps made on purpose" "strace is not installed"
fi

# 496 alternative names of 127 bytes make one link message of about 69 KB,
# more than the first read buffer holds.
expect "a link message larger than 64 KiB is read whole" \
    $'lo   65536 DOWN\n\nbig  02:00:00:00:00:01 1500 DOWN\n   10.0.0.1/24\n\nafter  02:00:00:00:00:02 1500 DOWN\n\n' \
    "ip link add big address 02:00:00:00:00:01 type ifb; ip addr add 10.0.0.1/24 dev big
     ip link add after address 02:00:00:00:00:02 type ifb
     for i in \$(seq 496); do
         printf 'link property add dev big altname %s%03d\n' \$(printf 'a%.0s' \$(seq 124)) \$i
     done >/run/batch
     ip -batch /run/batch
     [ \$(ip link show big | grep -c altname) = 496 ]
     $report_cmd"

# In a pid namespace of its own with the outer /proc, the program's pid is 1
# there, and /proc/1 is another process.
expect "the starting namespace is the thread's own, whatever pid namespace /proc belongs to" \
    $'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n   Peer in namespace: web as eth0\n\ne1  02:00:00:00:00:20 1500 DOWN\n   10.0.0.1/24\n\n' \
    "ip netns add web
     ip link add h0 address 02:00:00:00:00:10 type veth peer name eth0 netns web
     ip link add e1 address 02:00:00:00:00:20 type ifb; ip addr add 10.0.0.1/24 dev e1
     ip -n web link add e9 type ifb; ip -n web addr add 10.9.9.9/24 dev e9
     env -i PATH=\"\$PATH\" \$SANITIZER_ENV unshare --pid --fork \"\$LSLINK\""

# A FIFO blocks an open until a writer comes; a symbolic link can lead to one.
expect "entries that are FIFOs, sockets or devices are never opened, and none blocks" \
    $'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n   Peer in namespace: web as eth0\n\nopened: b-link web\n' \
    "ip netns add web
     ip link add h0 address 02:00:00:00:00:10 type veth peer name eth0 netns web
     mkfifo /run/netns/a-fifo /run/fifo; ln -s /run/fifo /run/netns/b-link
     mknod /run/netns/c-device c 1 3
     timeout 30 strace -qq -o /run/trace -e trace=openat $traced_report_cmd
     printf 'opened:'; sed -n 's|.*\"/var/run/netns/\\([^\"]\\+\\)\".*= [0-9]*\$| \\1|p' /run/trace | tr -d '\n'; echo"

# The report of 150 links is larger than a 4 KiB pipe and than what a
# terminal takes at once.
many_links='for i in $(seq 150); do echo "link add n$i type ifb"; echo "addr add 10.1.$i.1/24 dev n$i"; done >/run/batch
    ip -batch /run/batch
    '
expect "a non-blocking pipe with a slow reader gets every byte" \
    "same"$'\n' \
    "$many_links
     $report_cmd >/run/want
     env -i PATH=\"\$PATH\" \$SANITIZER_ENV \"\$NONBLOCKING\" --pipe-size 4096 \"\$LSLINK\" | (sleep 1; cat) >/run/got
     cmp /run/want /run/got && echo same"
expect "a non-blocking pipe with a steady slow reader has no holes" \
    "same"$'\n' \
    "$many_links
     $report_cmd >/run/want
     env -i PATH=\"\$PATH\" \$SANITIZER_ENV \"\$NONBLOCKING\" --pipe-size 4096 \"\$LSLINK\" |
         while IFS= read -r line; do printf '%s\n' \"\$line\"; sleep 0.001; done >/run/got
     cmp /run/want /run/got && echo same"
# 3000 links make a report larger than the terminal and the pipe behind it
# hold together; the reader starts after the report would have been written.
expect "a non-blocking terminal with a slow reader gets every byte" \
    "same"$'\n' \
    "for i in \$(seq 3000); do echo \"link add t\$i type ifb\"; done >/run/batch; ip -batch /run/batch
     env -i PATH=\"\$PATH\" \$SANITIZER_ENV \"\$PTYRUN\" env TERM=dumb \"\$LSLINK\" >/run/want
     env -i PATH=\"\$PATH\" \$SANITIZER_ENV \"\$PTYRUN\" \"\$NONBLOCKING\" env TERM=dumb \"\$LSLINK\" |
         (sleep 3; cat) >/run/got
     [ \$(wc -c </run/want) -gt 100000 ] && cmp /run/want /run/got && echo same"

# A remote peer makes the listing of the namespace directory run.
if [ -n "$sanitized" ]; then
    skip "a 32 KiB stack is enough" "the sanitizers need a larger stack"
else
    expect "a 32 KiB stack is enough" \
        $'lo   65536 DOWN\n\nh0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n   Peer in namespace: web as eth0\n\n' \
        "ip netns add web; ip link add h0 address 02:00:00:00:00:10 type veth peer name eth0 netns web
         env -i PATH=\"\$PATH\" prlimit --stack=32768 \"\$LSLINK\""
fi

finish

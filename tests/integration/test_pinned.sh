# System calls that answer in ways the kernel gives only now and then: a
# wait cut short by a signal, a directory read that fails halfway, a status
# read refused. strace makes each answer happen at a chosen call, so every
# case takes the same path on every run. Each case is a function, run in a
# fresh namespace of its own.
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || { echo "skipped: strace is not installed"; exit 77; }

source "$(dirname "$0")/lib/web_scenario.sh"
scan_failed=$'   Could not scan netns dir\n'

# The one-minute bound on every send and read rests on the socket being
# non-blocking: a blocking read of a kernel that never answers would wait
# for ever.
socket_types() {
    scenario
    traced_report -o /run/trace -e trace=socket >/dev/null
    sed -n 's/^socket(\([^,]*\), \([^,]*\), \([^)]*\)) = [0-9]*$/\1 \2 \3/p' /run/trace | sort -u
}
expect "every rtnetlink socket is opened non-blocking" \
    $'AF_NETLINK SOCK_RAW|SOCK_CLOEXEC|SOCK_NONBLOCK NETLINK_ROUTE\n' socket_types

# injected CALL ERROR WHICH: the attempt of CALL that WHICH finds in a dry
# run (see lib/case.sh) fails with ERROR: cut short by a signal (EINTR), or
# it would block (EAGAIN) and is waited for.
injected() {
    scenario
    dry_run traced_report "$1",sendto,recvfrom,setns
    local at
    at=$(position /run/dry "$($3)")
    traced_report -o /dev/null -e trace="$1" -e inject="$1":error="$2":when="$at"
}
# interrupted_wait CALL WHICH: the attempt of CALL that WHICH finds would
# block, and the poll(2) that waits for the socket is cut short by a signal;
# the wait is made again.
interrupted_wait() {
    scenario
    dry_run traced_report "$1",sendto
    local at
    at=$(position /run/dry "$($2)")
    traced_report -o /dev/null -e trace="$1",poll -e inject="$1":error=EAGAIN:when="$at" \
        -e inject=poll:error=EINTR:when="$first_call"
}
expect "a wait to read cut short by a signal is made again" \
    "$lo$h0$found$e1" "interrupted_wait recvfrom link_dump_read"
expect "a wait to send cut short by a signal is made again" \
    "$lo$h0$found$e1" "interrupted_wait sendto link_dump_request"

# sleeping PID: the process waits inside a system call (not stopped by the
# tracer, not running).
sleeping() { [ "$(state_of "$1")" = S ]; }
# in_second_wait: the traced report (tracee, then) sleeps in the poll(2) that
# follows the one cut short.
in_second_wait() {
    grep -qs '^poll(.* = -1 EINTR' /run/trace && tracee=$(tracee_below "$runner") && sleeping "$tracee"
}
# A wait made again after a signal cut it short, whose time then runs out,
# ends the listing with the error of no answer. strace makes the link dump's
# request succeed without sending, so no answer ever comes; the first
# poll(2) is cut short (EINTR), the second waits for real. Once the report
# sleeps in it, a SIGSTOP interrupts that wait, and strace makes the wait's
# restart after the SIGCONT answer 0, as poll(2) does when the time is over.
# A report that took the answer for another interruption would wait again,
# a whole minute, and is killed after half of one.
interrupted_then_timed_out() {
    dry_run traced_report sendto
    local at
    at=$(position /run/dry "$(link_dump_request)")
    stoppable /run/trace traced_report -o /run/trace -e trace=sendto,recvfrom,poll,restart_syscall \
        -e inject=sendto:retval=40:when="$at" -e inject=poll:error=EINTR:when="$first_call" \
        -e inject=restart_syscall:retval=0
    until_true 60 in_second_wait
    kill -STOP "$tracee"
    stopped 1
    resume
    finished 30 || echo "the report waited again"
}
expect "a wait cut short by a signal and then timed out ends the listing" \
    $'Error listing links: resource temporarily unavailable\n' interrupted_then_timed_out

expect "a send cut short by a signal is made again" "$lo$h0$found$e1" "injected sendto EINTR link_dump_request"
expect "a read cut short by a signal is made again" "$lo$h0$found$e1" "injected recvfrom EINTR link_dump_read"
# read_inside_a: the first read inside an entered namespace, "a".
read_inside_a() { line_of /run/dry '^recvfrom\(' "$(entering a)"; }
expect "a later read cut short by a signal is made again" \
    "$lo$h0$found$e1" "injected recvfrom EINTR read_inside_a"
# Each socket is drained after it is connected; the drain's first read
# reports that the queue overflowed before. first_drain: the link dump's.
first_drain() { line_of /run/dry '^recvmsg\('; }
expect "a drain that finds the queue overflowed goes on" "$lo$h0$found$e1" "injected recvmsg ENOBUFS first_drain"
# Standard output is a pipe here; lo_mtu: the write of lo's MTU. The
# sanitizers' runtime makes writes of its own, to probe memory.
lo_mtu() { line_of /run/dry '^write\(1[^,]*, " 65536"'; }
if [ -n "$sanitized" ]; then
    skip "writes to standard output cut short or blocked" "the sanitizers write too"
else
    expect "a write to standard output cut short by a signal is made again" \
        "$lo$h0$found$e1" "injected write EINTR lo_mtu"
    expect "a write to standard output that would block waits, then goes on" \
        "$lo$h0$found$e1" "injected write EAGAIN lo_mtu"
fi

# directory_read_fails WHICH: the getdents64(2) of the directory of named
# namespaces that WHICH finds fails: the first, or the one after the entries
# came back, which would find the end.
directory_read_fails() {
    scenario
    dry_run traced_report openat,getdents64
    local at
    at=$(position /run/dry "$($1)")
    traced_report -o /dev/null -e trace=getdents64 -e inject=getdents64:error=EIO:when="$at"
}
expect "the first read of the directory fails" \
    "$lo$h0$scan_failed$notfound$e1" "directory_read_fails directory_read"
expect "a read of the directory fails after the entries came" \
    "$lo$h0$scan_failed$notfound$e1" "directory_read_fails end_of_directory"

# A status read that fails other than with ENOENT (the entry is gone) fails
# the scan: here the last entry's. The static copy, because the dynamic
# loader reads statuses too.
status_refused() {
    scenario
    dry_run traced_static_report openat,newfstatat
    local at
    at=$(position /run/dry "$(last_status_read)")
    traced_static_report -o /dev/null -e trace=newfstatat -e inject=newfstatat:error=EACCES:when="$at"
}
if [ "$LSLINK_STATIC" = - ]; then
    skip "a status read refused" "no static build"
else
    expect "a status read refused fails the scan" "$lo$h0$scan_failed$notfound$e1" status_refused
fi

# Memory runs out at each of the program's heap growths in turn: from the
# Nth brk(2) on, every brk(2) and mmap(2) fails. Wherever it happens, the
# run ends with status 0 and nothing on standard error (an allocation that
# fails never aborts the process), and its report is one that
# memory_verdict.awk accepts: whole, with a listing left out, the one line
# of a failed link listing, or cut short with the line that says so. 800
# links make the records outgrow the first heap. The static copy, whose
# start-up before its first open is left alone.
out_of_memory() {
    for i in $(seq 800); do echo "link add d$i type ifb"; done | ip -batch -
    traced_static_report -o /run/calls -e trace=brk,mmap,openat >/run/whole
    local first calls k status bad=0 cut=0 partial verdict
    first=$(grep -E '^(brk|mmap|openat)\(' /run/calls | grep -n -m 1 '^openat(' | cut -d: -f1)
    calls=$(grep -c -E '^(brk|mmap)\(' /run/calls)
    for k in $(seq "$first" "$calls"); do
        status=0
        traced_static_report -o /dev/null -e trace=brk,mmap -e inject=brk:retval=0:when="$k+" \
            -e inject=mmap:error=ENOMEM >/run/out 2>/run/err || status=$?
        cmp -s /run/out /run/whole || cut=$((cut + 1))
        partial=$([ -z "$(tail -c 1 /run/out)" ]; echo $?)
        verdict=$(memory_verdict /run/whole "$partial" /run/out)
        case ${verdict%% *} in
        whole | degraded | linkfail | error) ;;
        *) echo "from heap growth $k on: $verdict" ;;
        esac
        if [ "$status" != 0 ] || [ -s /run/err ]; then
            bad=$((bad + 1))
            echo "from heap growth $k on: exit status $status, $(head -n 1 /run/err)"
        fi
    done
    [ "$cut" -gt 0 ] && echo "memory ran out inside the report"
    [ "$bad" = 0 ] && echo "every run ended with status 0 and nothing on standard error"
}
if [ "$LSLINK_STATIC" = - ]; then
    skip "memory running out at each heap growth" "no static build"
else
    expect "memory running out at each heap growth never aborts the report nor cuts it without a word" \
        $'memory ran out inside the report\nevery run ended with status 0 and nothing on standard error\n' \
        out_of_memory
fi

finish

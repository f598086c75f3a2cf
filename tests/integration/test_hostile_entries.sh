# Entries under /var/run/netns/ made as a hostile container or a careless
# script would make them: names that carry line breaks and error lines, and
# symbolic links to devices. Each case is a function, run in a fresh
# namespace of its own.
source "$(dirname "$0")/lib.sh"
export NONBLOCKING=$TOOLS/nonblocking

lo=$'lo   65536 DOWN\n\n'
veth=$'   Veth interface\n'

# Two namespaces whose names end their line early and go on with a failure
# line; h0's peer is in the first, h1's in the second.
export forged_lf=$'a\nError listing links: operation not permitted'
export forged_cr=$'b\rError restoring netns: operation not permitted'
forged_names() {
    ip netns add "$forged_lf"
    ip netns add "$forged_cr"
    ip link add h0 address 02:00:00:00:00:10 type veth peer name eth0 netns "$forged_lf"
    ip link add h1 address 02:00:00:00:00:11 type veth peer name eth0 netns "$forged_cr"
}
forged_report="$lo"$'h0  02:00:00:00:00:10 1500 DOWN\n'"$veth"
forged_report+=$'   Peer in namespace: a?Error listing links: operation not permitted as eth0\n\n'
forged_report+=$'h1  02:00:00:00:00:11 1500 DOWN\n'"$veth"
forged_report+=$'   Peer in namespace: b?Error restoring netns: operation not permitted as eth0\n\n'

forged_into_pipe() {
    forged_names
    report
}
expect "a line break in a namespace name is shown as ? in a pipe" "$forged_report" forged_into_pipe
forged_on_terminal() {
    forged_names
    report_on_pty TERM=dumb
}
expect "... and on a terminal" "$forged_report" forged_on_terminal

# The check that README gives scripts, taken from README itself.
readme=$(realpath "$(dirname "$0")/../../README.md")
export readme
readme_check() {
    local pattern
    pattern=$(sed -n "s/^if grep -Eq '\(.*\)' <<<\"\$out\"; then\$/\1/p" "$readme")
    [ -n "$pattern" ] || { echo "no check found in README" >&2; return 1; }
    if grep -Eq "$pattern" <<<"$1"; then echo failed; else echo complete; fi
}
readme_check_not_forged() {
    forged_names
    readme_check "$(report)"
    # A real failure: no socket for the link listing.
    dry_run traced_report socket,sendto
    local at
    at=$(position /run/dry "$(last_line_of /run/dry '^socket\(' "$(link_dump_request)")")
    readme_check "$(traced_report -o /dev/null -e trace=socket -e inject=socket:error=EMFILE:when="$at")"
    # A report cut short for lack of memory, with a header begun.
    readme_check "$(printf 'lo \nError completing report: cannot allocate memory\n')"
}
if command -v strace >/dev/null; then
    expect "README's check for scripts: a forged name does not fail a complete run, a real failure does" \
        $'complete\nfailed\nfailed\n' readme_check_not_forged
else
    skip "README's check for scripts" "strace is not installed"
fi

# Symbolic links to devices, sorted before a symbolic link to the namespace
# that holds the peer, as a runtime exposes a container's.
device_entries() {
    ip netns add web
    ip link add h0 address 02:00:00:00:00:10 type veth peer name eth0 netns web
    ln -s /dev/ptmx /run/netns/a-ptmx
    ln -s /dev/zero /run/netns/b-zero
    ln -s /run/netns/web /run/netns/c-web
}
found="$lo"$'h0  02:00:00:00:00:10 1500 DOWN\n'"$veth"$'   Peer in namespace: c-web as eth0\n\n'

devices_passed_over() {
    device_entries
    report
}
expect "symbolic links to devices are passed over" "$found" devices_passed_over

devices_only_looked_up() {
    device_entries
    traced_report -o /run/trace -e trace=openat,socket,setns,close >/dev/null
    entry_opens /run/trace
    trace_check /run/trace
}
if command -v strace >/dev/null; then
    expect "... looked up and never opened; the linked namespace is reopened from its lookup" \
        $'looked up a-ptmx\nlooked up b-zero\nlooked up c-web\nreopened c-web\nentries opened: a-ptmx b-zero c-web\nnamespaces entered: 1\n' \
        devices_only_looked_up
else
    skip "entries looked up and never opened" "strace is not installed"
fi

# Opening /dev/ptmx makes a pseudo-terminal pair in the devpts instance at
# /dev/pts, here a fresh one of this mount namespace. The pair lasts until
# its descriptor is closed, so every close(2) of the run is skipped: a pair
# the report made would stay until it exits. It cannot exit before its
# report, larger than its 4 KiB pipe, has been read, and that is read only
# after /dev/pts has been looked at, once the search has gone past a-ptmx
# (it stops at c-web).
no_terminal_pair() {
    device_entries
    mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts
    # The witness sees a pair: one opened here.
    exec 4<>/dev/ptmx
    (cd /dev/pts && echo "with a pair open:" *)
    exec 4>&-
    for i in $(seq 200); do echo "link add f$i type ifb"; done >/run/batch
    ip -batch /run/batch
    mkfifo /run/out
    "$NONBLOCKING" --pipe-size 4096 env -i PATH="$PATH" strace -qq -o /run/trace -e trace=openat,close \
        -e inject=close:retval=0 env "${traced_sanitizer_env[@]}" "$LSLINK" >/run/out &
    local tracer=$!
    exec 3</run/out
    until_true 10 grep -qs '^openat(.*"c-web"' /run/trace
    (cd /dev/pts && echo "during the report:" *)
    local lines
    lines=$(grep -c . <&3)
    exec 3<&-
    wait $tracer
    [ "$lines" -gt 200 ] && echo "report read whole"
    grep -c '^openat(.*"a-ptmx".*O_PATH' /run/trace
}
if command -v strace >/dev/null; then
    expect "no pseudo-terminal pair is made" \
        $'with a pair open: 0 ptmx\nduring the report: ptmx\nreport read whole\n1\n' no_terminal_pair
else
    skip "no pseudo-terminal pair is made" "strace is not installed"
fi

finish

# shellcheck shell=bash
# The helpers of every integration case. The shell that runs a case sources
# this file first (see isolated in ../lib.sh), inside the case's own network
# and mount namespaces, with LSLINK, PTYRUN, LSLINK_STATIC and the
# sanitizers' settings exported by ../lib.sh. Sections: waiting, running the
# report, stopping the report at a system call, positions found by a dry run,
# the case's own setup, what a case leaves running.

# --- Waiting -----------------------------------------------------------------

# until_true SECONDS COMMAND...: runs the command until it succeeds, for at
# most SECONDS; fails the case when the time runs out.
until_true() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || { echo "gave up waiting for: $*" >&2; return 1; }
        sleep 0.01
    done
}
# in_other_namespace PID TYPE: the process has left our TYPE namespace.
in_other_namespace() { [ "$(readlink "/proc/$1/ns/$2")" != "$(readlink "/proc/self/ns/$2")" ]; }
# state_of PID: the process's state letter (R, S, t, Z, ...), empty once it
# has gone.
state_of() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    echo "${stat%% *}"
}
# ended PID: the process has ended (it may be a zombie not yet waited for).
ended() { case $(state_of "$1") in "" | Z) return 0 ;; *) return 1 ;; esac; }

# --- Running the report ------------------------------------------------------
#
# Each runs the report with a known, empty environment and the sanitizers'
# settings (NAME=VALUE words from ../lib.sh; under a tracer, without
# LeakSanitizer, which cannot run there).
read -r -a sanitizer_env <<<"${SANITIZER_ENV:-}"
read -r -a traced_sanitizer_env <<<"${TRACED_SANITIZER_ENV:-}"

# The report into a pipe: report [NAME=VALUE...].
report() { env -i PATH="$PATH" "${sanitizer_env[@]}" "$@" "$LSLINK"; }
# The static copy with at most N open descriptors: static_report N.
static_report() { env -i PATH="$PATH" prlimit --nofile="$1" "$LSLINK_STATIC"; }
# The static copy under strace: traced_static_report STRACE-OPTION...
traced_static_report() { env -i PATH="$PATH" strace -qqq "$@" "$LSLINK_STATIC"; }
# The report on a pseudo-terminal: report_on_pty [NAME=VALUE...].
report_on_pty() { env -i PATH="$PATH" "${sanitizer_env[@]}" "$PTYRUN" env "$@" "$LSLINK"; }
# The report under strace: traced_report STRACE-OPTION...
traced_report() { env -i PATH="$PATH" strace -qq "$@" env "${traced_sanitizer_env[@]}" "$LSLINK"; }

# --- Stopping the report at a system call ------------------------------------
#
# A change made at an exact point of the report. strace with
# "-e inject=CALL:signal=SIGSTOP:when=..." raises SIGSTOP as the call enters,
# and the report takes it when the call returns: it stops just after CALL has
# run. Once the stop is a group stop, strace writes "--- stopped by SIGSTOP
# ---" to its trace; from then on the report waits for a SIGCONT (a SIGCONT
# sent before strace listens is kept for it by the kernel), however long the
# change takes. The call itself runs with the signal pending: choose one that
# does not look for signals (a getdents64 returns after its first entry, a
# wait returns EINTR). Which call to stop at is found by a dry run (below).
#
# stoppable TRACE COMMAND...: starts COMMAND in the background, a traced
#   report whose trace goes to TRACE and which such injections stop. Its
#   output goes where the caller's goes. Sets runner to its pid; a run still
#   going when the case ends is killed.
# stopped [N]: waits until the report has stopped once more and is stopped
#   now; sets stops (the stops so far) and tracee (the traced report's pid).
#   Returns 1 once the report has ended instead: with N, the stop must be
#   the Nth, and a report that ended before it is said on standard error. A
#   report that neither stops nor ends within a minute is killed.
# resume: continues the stopped report.
# finished [SECONDS]: waits until the report has ended, for at most SECONDS
#   (120), and returns its status; one that has not ended by then is killed.
# stepped TRACE CHANGE COMMAND...: stoppable TRACE COMMAND..., and at each
#   stop CHANGE runs with the number of the stop (1, 2, ...), then the report
#   goes on; returns the status of COMMAND. The output of COMMAND goes to
#   standard output, that of CHANGE to standard error. A change that fails
#   is said on standard error and the report still goes on.
stoppable() {
    stop_trace=$1
    shift
    : >"$stop_trace"
    "$@" &
    runner=$!
    stops=0
    tracee=""
    [ -n "${stoppable_ends:-}" ] || at_exit end_stoppable
    stoppable_ends=1
}
stopped() {
    local next=$((stops + 1))
    if ! until_true 60 stopped_or_ended "$next"; then
        end_stoppable
        return 1
    fi
    if [ "$(stops_in "$stop_trace")" -lt "$next" ]; then
        [ -z "${1:-}" ] || echo "the report ended before its stop $1" >&2
        return 1
    fi
    stops=$next
    [ -z "${1:-}" ] || [ "$1" = "$stops" ] || { echo "waited for stop $1 at stop $stops" >&2; return 1; }
}
resume() { kill -CONT "$tracee" || echo "no traced report below $runner to continue" >&2; }
finished() {
    local status=0
    until_true "${1:-120}" ended "$runner" || end_stoppable
    wait "$runner" || status=$?
    runner=""
    return $status
}
stepped() {
    local change=$2
    stoppable "$1" "${@:3}"
    while stopped; do
        "$change" "$stops" >&2 || echo "the change at stop $stops failed" >&2
        resume
    done
    finished
}
# stops_in TRACE: how many group stops the trace shows.
stops_in() { grep -c -e "^--- stopped by SIGSTOP ---$" "$1" || true; }
# stopped_or_ended N: the report has stopped for the Nth time and is stopped
# now (tracee then names it), or it has ended.
stopped_or_ended() {
    if [ "$(stops_in "$stop_trace")" -ge "$1" ]; then
        tracee=$(tracee_below "$runner") && [ "$(state_of "$tracee")" = t ]
    else
        ended "$runner"
    fi
}
# end_stoppable: the traced report and what runs it are killed, if they run
# (runner is empty once finished has waited for it).
end_stoppable() {
    local pid
    [ -n "${runner:-}" ] || return 0
    if pid=$(tracee_below "$runner"); then kill -KILL "$pid" 2>/dev/null || true; fi
    kill -KILL "$runner" 2>/dev/null || true
}
# tracee_below PID: the traced process among the descendants of PID. strace
# traces probes of its own as it starts; once the report has stopped, or
# ended, those are gone.
tracee_below() {
    local child children=()
    # Each task's children, on one line.
    read -r -a children <<<"$(cat /proc/"$1"/task/*/children 2>/dev/null)"
    for child in "${children[@]}"; do
        if grep -q "^TracerPid:[[:space:]]*[1-9]" "/proc/$child/status" 2>/dev/null; then
            echo "$child"
            return 0
        fi
        tracee_below "$child" && return 0
    done
    return 1
}

# --- Positions found by a dry run --------------------------------------------
#
# Which call to stop at, or to answer otherwise, is read from the trace of a
# dry run: the same report, undisturbed, makes the same calls up to there,
# and strace counts the calls of each kind (when=) whatever else it traces.
# A case names the call by what it does (its arguments, the calls around
# it), never by a count, so that a call the program adds elsewhere moves no
# case.
#
# line_of TRACE PATTERN [AFTER]: the number of the first line after line AFTER
#   (0) that matches the extended regular expression; fails if there is none.
# last_line_of TRACE PATTERN [BEFORE]: the number of the last line before line
#   BEFORE (the end) that matches; fails if there is none.
# call_on TRACE LINE: the name of the call on that line of the trace.
# position TRACE LINE: strace's when= for the call on that line of the trace:
#   how many calls of its kind stand at or before it.
# setns_into NAME: the pattern of the setns(2) into the named namespace NAME
#   in a trace made with strace -y, which names each descriptor's file.
line_of() {
    local line
    line=$(tail -n +"$((${3:-0} + 1))" "$1" | grep -n -m 1 -E -e "$2" | cut -d: -f1)
    [ -n "$line" ] || { echo "no line of $1 after line ${3:-0} matches: $2" >&2; return 1; }
    echo $((line + ${3:-0}))
}
last_line_of() {
    local line
    line=$(head -n "$((${3:-$(($(wc -l <"$1") + 1))} - 1))" "$1" | grep -n -E -e "$2" | tail -n 1 | cut -d: -f1)
    [ -n "$line" ] || { echo "no line of $1 before line ${3:-the end} matches: $2" >&2; return 1; }
    echo "$line"
}
call_on() {
    local call
    call=$(sed -n "$2{s/(.*//p;q}" "$1")
    [[ $call =~ ^[a-z0-9_]+$ ]] || { echo "no call on line $2 of $1" >&2; return 1; }
    echo "$call"
}
position() {
    local call
    call=$(call_on "$1" "$2") || return 1
    head -n "$2" "$1" | grep -c -e "^$call("
}
setns_into() { echo "^setns\\([0-9]+</run/netns/$1>"; }
# first_call: strace's when= for the first call of its kind, for a call that
# only an injected answer brings about (the poll(2) that waits after an
# EAGAIN), which no dry run makes.
export first_call=1

# dry_run REPORT CALLS: REPORT (traced_report or traced_static_report)
# undisturbed, traced for CALLS (strace's -e trace=) with strace -y into
# /run/dry, its output in /run/dry-out. The calls below are found in that
# trace, each traced for the calls it names; each prints the line's number.
dry_run() { "$1" -y -o /run/dry -e trace="$2" >/run/dry-out; }
# link_dump_request: the request of the link dump in the starting namespace
# (sendto); link_dump_read: the first read of its answer (sendto,recvfrom).
link_dump_request() { line_of /run/dry '^sendto\(.*RTM_GETLINK, nlmsg_flags=NLM_F_REQUEST\|NLM_F_DUMP'; }
link_dump_read() { line_of /run/dry '^recvfrom\(' "$(link_dump_request)"; }
# directory_open: the open of the directory of named namespaces (openat);
# directory_read: its first read; end_of_directory: the read that finds its
# end (openat,getdents64); last_status_read: the last status read of an
# entry before the first entry is opened (openat,newfstatat: the listing
# reads the statuses of all, then opens them).
directory_open() { line_of /run/dry '^openat\(AT_FDCWD[^,]*, "/var/run/netns/"'; }
directory_read() { line_of /run/dry '^getdents64\(' "$(directory_open)"; }
end_of_directory() { line_of /run/dry '^getdents64\(.* = 0$' "$(directory_open)"; }
last_status_read() { last_line_of /run/dry '^newfstatat\(' "$(line_of /run/dry '^openat\([0-9]+</run/netns>, ')"; }
# entering NAME: the setns(2) into the named namespace NAME (setns).
entering() { line_of /run/dry "$(setns_into "$1")"; }
# barrier_of LINK: the request for the link LINK alone that follows its
# address dump in the starting namespace (sendto); address_dump_of LINK: the
# socket(2) of that dump (socket,sendto).
barrier_of() { line_of /run/dry "^sendto\\(.*RTM_GETLINK, .*ifi_index=if_nametoindex\\(\"$1\"\\)"; }
address_dump_of() { last_line_of /run/dry '^socket\(' "$(barrier_of "$1")"; }

# --- Reading traces and reports --------------------------------------------
#
# Each reads a file, or its standard input; see the program's comment.
library=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# trace_check TRACE: what is wrong with a trace of the peer search, then the
# entries it opened and the namespaces it entered.
trace_check() { awk -f "$library/trace_check.awk" "$@"; }
# entry_opens TRACE: each open of an entry of /var/run/netns/.
entry_opens() { awk -f "$library/entry_opens.awk" "$@"; }
# nsid_trace TRACE: the namespace-id queries of a trace.
nsid_trace() { awk -f "$library/nsid_trace.awk" "$@"; }
# memory_verdict WHOLE CUT [REPORT]: the verdict on a report that may have
# run out of memory, against the whole report in the file WHOLE; CUT is 1
# when its last line has no newline.
memory_verdict() { awk -v whole="$1" -v cut="$2" -f "$library/memory_verdict.awk" "${@:3}"; }
# well_formed [REPORT]: the report is well formed.
well_formed() { awk -f "$library/well_formed.awk" "$@"; }

# --- The case's own setup ----------------------------------------------------

# holds WHAT COMMAND...: the case's own setup is as it needs to be; the case
# ends, saying what is not so, if it is not.
holds() {
    local what=$1
    shift
    "$@" || { echo "not so: $what" >&2; exit 1; }
}
# ifindex LINK [NAMESPACE] and link_index LINK [NAMESPACE], as iproute2 says.
ifindex() { ip ${2:+-n "$2"} -j link show "$1" | jq '.[0].ifindex'; }
link_index() { ip ${2:+-n "$2"} -j link show "$1" | jq '.[0].link_index'; }

# spoofing_box NAME: a container, root only in a user namespace of its own
# (uid 65534 outside), whose network namespace holds a veth NAME with the
# index $c0_index and the parent index $h0_index, as if it were c0, the peer
# of h0; its other end is in a namespace of the container's own. Sets box to
# the container's pid; a TERM ends it and that inner namespace's holder.
spoofing_box() {
    # The inner shell expands its own variables.
    # shellcheck disable=SC2016
    setpriv --reuid=65534 --regid=65534 --clear-groups unshare --user --map-root-user --net bash -c '
        unshare --net sleep 300 &
        inner=$!
        trap "kill $inner 2>/dev/null; wait $inner; exit 0" TERM
        for i in $(seq 1000); do
            [ "$(readlink /proc/$inner/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
            sleep 0.01
        done
        ip link add "$1" index $c0_index type veth peer name q index $h0_index netns $inner
        wait $inner' spoofing-box "$1" &
    box=$!
    until_true 10 spoof_made "$1"
}
spoof_made() { nsenter -t "$box" -n ip link show "$1" >/dev/null 2>&1; }

# --- What a case leaves running ----------------------------------------------
#
# at_exit COMMAND: COMMAND (shell code) runs when the case ends, however it
# ends; the last one given runs first.
exit_commands=()
at_exit() { exit_commands=("$1" "${exit_commands[@]}"); }
# The case's shell runs them on its way out (see isolated in ../lib.sh).
run_exit_commands() {
    local command
    for command in "${exit_commands[@]}"; do eval "$command" || true; done
}

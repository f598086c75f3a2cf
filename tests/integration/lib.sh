# Shared by the integration tests: sourced with the paths of the lslink
# binary and of ptyrun. Every case runs inside a network namespace and a
# private mount namespace of its own, with a fresh tmpfs on /run, so that
# neither the links nor the named namespaces it creates touch the machine.
set -u

LSLINK=$(realpath "$1")
PTYRUN=$(realpath "$2")
# "-" when there is no static copy (sanitized builds cannot link one).
LSLINK_STATIC=${3:--}
[ "$LSLINK_STATIC" = - ] || LSLINK_STATIC=$(realpath "$LSLINK_STATIC")
export LSLINK PTYRUN LSLINK_STATIC

# Sanitizer settings pass through the clean environments of the cases.
# LeakSanitizer cannot run under a tracer, so traced runs go without it.
SANITIZER_ENV=""
for variable in ASAN_OPTIONS UBSAN_OPTIONS; do
    [ -z "${!variable:-}" ] || SANITIZER_ENV+=" $variable=${!variable}"
done
TRACED_SANITIZER_ENV="$SANITIZER_ENV ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SANITIZER_ENV TRACED_SANITIZER_ENV
sanitized=${LSLINK_SANITIZED:-}

scratch=$(mktemp -d)
trap '[ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
failures=0
cases=0

if unshare --net --mount --propagation private true 2>/dev/null; then
    isolate=(unshare --net --mount --propagation private)
elif unshare --user --map-root-user --net --mount --propagation private true 2>/dev/null; then
    isolate=(unshare --user --map-root-user --net --mount --propagation private)
else
    echo "skipped: no privilege to create network namespaces"
    exit 77
fi

# Functions that every case script can call.
case_helpers='
    # until_true SECONDS COMMAND...: runs the command until it succeeds, for
    # at most SECONDS; fails the case when the time runs out.
    until_true() {
        local deadline=$((SECONDS + $1)); shift
        until "$@"; do
            [ $SECONDS -lt $deadline ] || { echo "gave up waiting for: $*" >&2; return 1; }
            sleep 0.01
        done
    }
    # in_other_namespace PID TYPE: the process has left our TYPE namespace.
    in_other_namespace() { [ "$(readlink /proc/$1/ns/$2)" != "$(readlink /proc/self/ns/$2)" ]; }

    # A change made at an exact point of the report. strace with
    # "-e inject=CALL:signal=SIGSTOP:when=..." raises SIGSTOP as the call
    # enters, and the report takes it when the call returns: it stops just
    # after CALL has run. Once the stop is a group stop, strace writes
    # "--- stopped by SIGSTOP ---" to its trace; from then on the report waits
    # for a SIGCONT (a SIGCONT sent before strace listens is kept for it by
    # the kernel), however long the change takes. The call itself runs with
    # the signal pending: choose one that does not look for signals (a
    # getdents64 returns after its first entry, a wait returns EINTR).
    #
    # stepped TRACE CHANGE COMMAND...: runs COMMAND, a traced report whose
    # trace goes to TRACE and which such an injection stops. At each stop it
    # runs CHANGE with the number of the stop (1, 2, ...), then continues the
    # report. Returns the status of COMMAND once it has ended. The output of
    # COMMAND goes to standard output, that of CHANGE to standard error. A
    # change that fails is said on standard error and the report still goes
    # on; a report that neither stops nor ends within a minute is killed.
    stepped() {
        local trace=$1 change=$2 stops=0 runner tracee
        shift 2
        : >"$trace"
        "$@" &
        runner=$!
        while :; do
            if ! until_true 60 stopped_or_ended "$trace" $runner $((stops + 1)); then
                tracee=$(tracee_below $runner) && kill -KILL $tracee
                wait $runner || true
                return 1
            fi
            [ "$(stops_in "$trace")" -gt $stops ] || break
            stops=$((stops + 1))
            tracee=$(tracee_below $runner) || true
            "$change" $stops >&2 || echo "the change at stop $stops failed" >&2
            kill -CONT $tracee || echo "no traced report below $runner to continue" >&2
        done
        wait $runner
    }
    # stops_in TRACE: how many group stops the trace shows.
    stops_in() { grep -c "^--- stopped by SIGSTOP ---$" "$1" || true; }
    # ended PID: the process has ended (it may be a zombie not yet waited for).
    ended() {
        local stat
        stat=$(cat /proc/$1/stat 2>/dev/null) || return 0
        stat=${stat##*) }
        [ "${stat%% *}" = Z ]
    }
    stopped_or_ended() { [ "$(stops_in "$1")" -ge "$3" ] || ended "$2"; }
    # tracee_below PID: the traced process among the descendants of PID.
    tracee_below() {
        local child
        for child in $(cat /proc/$1/task/*/children 2>/dev/null); do
            if grep -q "^TracerPid:[[:space:]]*[1-9]" /proc/$child/status 2>/dev/null; then
                echo $child
                return 0
            fi
            tracee_below $child && return 0
        done
        return 1
    }
'
export case_helpers

# Runs a script in a fresh isolated namespace; its standard output and
# standard error go where the caller sends them.
isolated() {
    "${isolate[@]}" bash -euc '
        for fd in $(ls /proc/$$/fd); do
            [ "$fd" -le 2 ] || eval "exec $fd>&-"
        done
        mount -t tmpfs tmpfs /run; mkdir -p /run/netns
        eval "$case_helpers"
        '"$1"
}

# How cases run the report. Each runs it with a known, empty environment
# (and the sanitizers' settings).
# The report into a pipe: report [NAME=VALUE...].
report() { env -i PATH="$PATH" $SANITIZER_ENV "$@" "$LSLINK"; }
# The static copy with at most N open descriptors: static_report N.
static_report() { env -i PATH="$PATH" prlimit --nofile="$1" "$LSLINK_STATIC"; }
# The static copy under strace: traced_static_report STRACE-OPTION...
traced_static_report() { env -i PATH="$PATH" strace -qqq "$@" "$LSLINK_STATIC"; }
# The report on a pseudo-terminal: report_on_pty [NAME=VALUE...].
report_on_pty() { env -i PATH="$PATH" $SANITIZER_ENV "$PTYRUN" env "$@" "$LSLINK"; }
# The report under strace: traced_report STRACE-OPTION...
traced_report() { env -i PATH="$PATH" strace -qq "$@" env $TRACED_SANITIZER_ENV "$LSLINK"; }

# CASE=REGEX runs only the cases whose names match the extended regular
# expression; a script none of whose cases match reports itself skipped.
selected() { [ -z "${CASE:-}" ] || [[ $1 =~ $CASE ]]; }

# spoofing_box NAME: a container, root only in a user namespace of its own
# (uid 65534 outside), whose network namespace holds a veth NAME with the
# index $c0_index and the parent index $h0_index, as if it were c0, the peer
# of h0; its other end is in a namespace of the container's own. Sets box to
# the container's pid; a TERM ends it and that inner namespace's holder.
spoofing_box() {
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
    spoof_made() { nsenter -t $box -n ip link show "$1" >/dev/null 2>&1; }
    until_true 10 spoof_made "$1"
}

# skip NAME REASON: a case that cannot run in this build.
skip() { selected "$1" && echo "skip - $1 ($2)"; return 0; }

sgr() { printf '\033[%sm%s\033[0m' "$1" "$2"; }

# expect NAME EXPECTED CASE: the case's standard output must be exactly
# EXPECTED, its standard error empty and its exit status 0. CASE is a call
# of one of the test's functions ("NAME [ARG...]"), or shell code.
expect() {
    selected "$1" || return 0
    printf '%s' "$2" >"$scratch/expected"
    expect_file "$1" "$scratch/expected" "$3"
}

# expect_file NAME FILE SCRIPT: the same, with the expected bytes in a file.
# SCRIPT may be a call of a shell function of the test ("NAME [ARG...]"),
# which then runs with the test's functions and exported variables.
expect_file() {
    local name=$1 expected=$2 script=$3 status=0 function=""
    selected "$name" || return 0
    cases=$((cases + 1))
    if declare -F "${script%% *}" >/dev/null; then
        function=${script%% *}
        script="$(declare -f)
            $script"
    fi
    isolated "$script" >"$scratch/actual" 2>"$scratch/stderr" || status=$?
    if [ "$status" -eq 0 ] && cmp -s "$expected" "$scratch/actual" && [ ! -s "$scratch/stderr" ]; then
        echo "ok - $name"
        return
    fi
    failures=$((failures + 1))
    echo "FAIL - $name (exit status $status)"
    explain "$expected" "$scratch/actual" "$scratch/stderr" "$function"
}

# explain EXPECTED ACTUAL STDERR [FUNCTION]: what a failing case printed
# against what it should have, with control bytes and line ends made visible
# (sed's "l": \033 for ESC, octal for bytes above 127, "$" at each line's end),
# then its standard error and the source of its function.
explain() {
    if ! cmp -s "$1" "$2"; then
        diff -u --label expected --label actual <(sed -n 'l 0' "$1") <(sed -n 'l 0' "$2") >"$scratch/diff" ||
            true
        if [ -s "$scratch/diff" ]; then
            head -n 80 "$scratch/diff"
            [ "$(wc -l <"$scratch/diff")" -le 80 ] || echo "... ($(($(wc -l <"$scratch/diff") - 80)) more lines)"
        else
            echo "(expected and actual differ only in a newline at the end)"
        fi
    fi
    [ ! -s "$3" ] || { echo "standard error:"; sed -n 'l 0' "$3" | head -n 20 | sed 's/^/  /'; }
    [ -z "${4:-}" ] || { echo "the case:"; declare -f "$4" | sed 's/^/  /'; }
}

# Checks a trace of the peer search; see the program's comment.
export TRACE_CHECK="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/trace_check.awk"
# Lists the opens of entries in a trace; see the program's comment.
export ENTRY_OPENS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/entry_opens.awk"

finish() {
    if [ "$cases" -eq 0 ] && [ -n "${CASE:-}" ]; then
        echo "skipped: no case matches CASE=$CASE"
        exit 77
    fi
    echo "$((cases - failures)) of $cases cases passed"
    [ "$failures" -eq 0 ]
}

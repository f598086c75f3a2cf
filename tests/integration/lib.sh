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

# skip NAME REASON: a case that cannot run in this build.
skip() { echo "skip - $1 ($2)"; }

sgr() { printf '\033[%sm%s\033[0m' "$1" "$2"; }

# expect NAME EXPECTED CASE: the case's standard output must be exactly
# EXPECTED, its standard error empty and its exit status 0. CASE is a call
# of one of the test's functions ("NAME [ARG...]"), or shell code.
expect() {
    printf '%s' "$2" >"$scratch/expected"
    expect_file "$1" "$scratch/expected" "$3"
}

# expect_file NAME FILE SCRIPT: the same, with the expected bytes in a file.
# SCRIPT may be a call of a shell function of the test ("NAME [ARG...]"),
# which then runs with the test's functions and exported variables.
expect_file() {
    local name=$1 expected=$2 script=$3 status=0
    cases=$((cases + 1))
    if declare -F "${script%% *}" >/dev/null; then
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
    diff <(od -An -c "$expected") <(od -An -c "$scratch/actual") | head -n 20
    sed 's/^/  stderr: /' "$scratch/stderr" | head -n 10
}

# Checks a trace of the peer search; see the program's comment.
export TRACE_CHECK="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/trace_check.awk"

finish() {
    echo "$((cases - failures)) of $cases cases passed"
    [ "$failures" -eq 0 ]
}

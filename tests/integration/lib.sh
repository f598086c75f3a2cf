# shellcheck shell=bash
# The integration tests' library. Each test_*.sh sources this file with the
# paths of the lslink binary, of ptyrun and of the static copy ("-" when
# there is none), then calls expect for each case. Every case runs inside a
# network namespace and a private mount namespace of its own, with a fresh
# tmpfs on /run, so that neither the links nor the named namespaces it
# creates touch the machine.
#
# What is written in which language:
#   bash  the cases and this library: this file runs them and judges their
#         output; lib/case.sh holds the helpers a case calls (running the
#         report, stopping it at a system call, finding that call by a dry
#         run); lib/web_scenario.sh is a scenario that several tests share.
#   awk   reads what the report and strace print: lib/*.awk check traces
#         and judge reports, and a case's one-liners pick lines out of them.
#   jq    reads what iproute2 prints (ip -j): the truth a report is checked
#         against (lib/report_from_ip.jq, lib/peer_truth.sh).
# strace and the case's own shell make every interleaving a case needs: no
# case relies on one process outpacing another.
#   C++   does what the shell cannot: the tools in tests/tools (a
#         pseudo-terminal, a non-blocking output, an atomic exchange of two
#         paths, counting opens, crafted netlink datagrams).
set -u

LSLINK=$(realpath "$1")
PTYRUN=$(realpath "$2")
LSLINK_STATIC=${3:--}
[ "$LSLINK_STATIC" = - ] || LSLINK_STATIC=$(realpath "$LSLINK_STATIC")
export LSLINK PTYRUN LSLINK_STATIC
# The tools built next to ptyrun.
TOOLS=$(dirname "$PTYRUN")
export TOOLS
CASE_LIBRARY="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/case.sh"
export CASE_LIBRARY
# File names in failures are said from the top of the checkout.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Sanitizer settings pass through the clean environments of the cases, as
# NAME=VALUE words. LeakSanitizer cannot run under a tracer, so traced runs
# go without it.
SANITIZER_ENV=""
for variable in ASAN_OPTIONS UBSAN_OPTIONS; do
    [ -z "${!variable:-}" ] || SANITIZER_ENV+=" $variable=${!variable}"
done
TRACED_SANITIZER_ENV="$SANITIZER_ENV ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SANITIZER_ENV TRACED_SANITIZER_ENV
# Whether the sanitizers run: the tests skip what they cannot do.
export sanitized=${LSLINK_SANITIZED:-}

# The helpers of the cases, here too: the tests' own functions, which the
# cases run, call them, and shellcheck follows them from here.
# shellcheck source=lib/case.sh
source "$CASE_LIBRARY"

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

# isolated SCRIPT: runs the script in a fresh isolated namespace, after
# lib/case.sh; its standard output and standard error go where the caller
# sends them.
isolated() {
    # The script is the inner shell's, expanded there.
    # shellcheck disable=SC2016
    "${isolate[@]}" bash -euc '
        for fd in $(ls /proc/$$/fd); do
            [ "$fd" -le 2 ] || eval "exec $fd>&-"
        done
        mount -t tmpfs tmpfs /run; mkdir -p /run/netns
        source "$CASE_LIBRARY"
        trap run_exit_commands EXIT
        '"$1"
}

# CASE=REGEX runs only the cases whose names match the extended regular
# expression; a script none of whose cases match reports itself skipped.
selected() { [ -z "${CASE:-}" ] || [[ $1 =~ $CASE ]]; }

# The line of each case, as the kernel's selftests print theirs:
# verdict NAME VERDICT [NOTE].
verdict() { printf 'TEST: %-72s [%s]%s\n' "$1" "$2" "${3:+ $3}"; }

# skip NAME REASON: a case that cannot run in this build.
skip() { selected "$1" && verdict "$1" SKIP "$2"; return 0; }

sgr() { printf '\033[%sm%s\033[0m' "$1" "$2"; }

# expect NAME EXPECTED CASE: the case's standard output must be exactly
# EXPECTED, its standard error empty and its exit status 0. CASE is a call
# of one of the test's functions ("NAME [ARG...]"), or shell code.
expect() {
    selected "$1" || return 0
    printf '%s' "$2" >"$scratch/expected"
    expect_file "$1" "$scratch/expected" "$3"
}

# expect_file NAME FILE CASE: the same, with the expected bytes in a file.
# The case runs with the test's functions and exported variables.
expect_file() {
    local name=$1 expected=$2 script=$3 status=0
    selected "$name" || return 0
    cases=$((cases + 1))
    isolated "$(declare -f)
        $script" >"$scratch/actual" 2>"$scratch/stderr" || status=$?
    if [ "$status" -eq 0 ] && cmp -s "$expected" "$scratch/actual" && [ ! -s "$scratch/stderr" ]; then
        verdict "$name" " OK "
        return
    fi
    failures=$((failures + 1))
    verdict "$name" FAIL "exit status $status"
    explain "$expected" "$scratch/actual" "$scratch/stderr" "$script"
}

# caller_line: the call, outside this file, that led here: the function it
# called (expect or expect_file) and its file:line.
caller_line() {
    local i
    for ((i = 1; i < ${#BASH_SOURCE[@]}; i++)); do
        if [ "${BASH_SOURCE[i]}" != "${BASH_SOURCE[0]}" ]; then
            echo "${FUNCNAME[i - 1]} at $(realpath --relative-to="$top" "${BASH_SOURCE[i]}"):${BASH_LINENO[i - 1]}"
            return
        fi
    done
}

# explain EXPECTED ACTUAL STDERR CASE: where the failing case is and what it
# ran, what it printed against what it should have, with control bytes and
# line ends made visible (sed's "l": \033 for ESC, octal for bytes above
# 127, "$" at each line's end), then its standard error and the source of
# the test's functions that CASE names.
explain() {
    echo "  $(caller_line): $4"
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
    local word where words
    read -r -a words <<<"$4"
    for word in "${words[@]}"; do
        [[ $word =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || continue
        where=$(shopt -s extdebug; declare -F "$word") || continue
        echo "$word, from $(realpath --relative-to="$top" "${where#* * }"):$(cut -d' ' -f2 <<<"$where"):"
        declare -f "$word" | sed 's/^/  /'
    done
}

finish() {
    if [ "$cases" -eq 0 ] && [ -n "${CASE:-}" ]; then
        echo "skipped: no case matches CASE=$CASE"
        exit 77
    fi
    echo "$((cases - failures)) of $cases cases passed"
    [ "$failures" -eq 0 ]
}

#!/usr/bin/env bash
# The report against the networks that container engines build: CNI's
# plugins, podman with netavark, docker and containerd. Each engine runs in a
# sandbox of its own (see sandbox.sh) and its script prints one line per
# check; at the end nothing may be left on the machine.
#   tests/engines/run.sh LSLINK [ENGINE...]   (as root; engines: cni podman docker containerd)
# It prints "N passed, N failed" and exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
LSLINK=$(realpath "${1:?usage: run.sh LSLINK [ENGINE...]}")
shift
engines=(cni podman docker containerd)
[ $# -eq 0 ] || engines=("$@")
source "$here/sandbox.sh"
[ "$(id -u)" = 0 ] || { echo "run.sh runs the engines as root: run it as root" >&2; exit 2; }

log=$(mktemp -d /tmp/lslink-engines-log.XXXXXX)
trap 'sandbox_cleanup; rm -rf "$log"' EXIT
trap 'exit 130' INT TERM
host_state >"$log/before"
started=$SECONDS
extra_passed=0 extra_failures=0
for engine in "${engines[@]}"; do
    [ -f "$here/$engine.sh" ] || { echo "no engine $engine" >&2; exit 2; }
    engine_started=$SECONDS
    status=0
    # The limit only ends a sandbox that hangs: on a quiet machine each takes
    # at most a tenth of it.
    sandbox "$engine" 300 "$here/$engine.sh" >"$log/$engine" 2>"$log/$engine.stderr" || status=$?
    grep -Ev "^(peers|readme) " "$log/$engine" || true
    if [ "$status" -ne 0 ]; then
        echo "FAIL - $engine: its sandbox ended with status $status"
        extra_failures=$((extra_failures + 1))
    fi
    # What the engines say on standard error is shown only when it may explain a failure.
    if [ "$status" -ne 0 ] || grep -q '^FAIL - ' "$log/$engine"; then
        tail -n 30 "$log/$engine.stderr" | sed "s/^/# $engine: standard error: /"
    fi
    echo "# $engine: $((SECONDS - engine_started)) s"
done

# Nothing that an engine made may outlive its sandbox: cgroups, mounts, links
# and named namespaces of the machine are as they were.
host_state >"$log/after"
left=$(LC_ALL=C comm -13 <(LC_ALL=C sort -u "$log/before") <(LC_ALL=C sort -u "$log/after"))
if [ -z "$left" ]; then
    echo "ok - host: no cgroup, mount, link or /run/netns entry left"
    extra_passed=$((extra_passed + 1))
else
    echo "FAIL - host: left behind:"
    # shellcheck disable=SC2001 # every line of it indented
    sed 's/^/    /' <<<"$left"
    extra_failures=$((extra_failures + 1))
fi

cat "${engines[@]/#/$log/}" >"$log/all"
# Every command of README's section on containers is run by an engine's
# script: each of its blocks is marked, and each marked block was run.
if [ "${#engines[@]}" -eq 4 ]; then
    section=$(awk '/^## / { inside = $0 == "## Containers and pods" } inside' "$here/../../README.md")
    unmarked=$(awk '/^<!-- engines: [a-z-]+ -->$/ { marked = 1; next }
                    /^```sh$/ { if (!marked) print NR; marked = 0; next }
                    NF { marked = 0 }' <<<"$section")
    not_run=$(LC_ALL=C comm -23 <(sed -n 's/^<!-- engines: \([a-z-]*\) -->$/\1/p' <<<"$section" | LC_ALL=C sort -u) \
        <(sed -n 's/^readme //p' "$log/all" | LC_ALL=C sort -u))
    if [ -n "$section" ] && [ -z "$unmarked" ] && [ -z "$not_run" ]; then
        echo "ok - README: every block of \"Containers and pods\" was run"
        extra_passed=$((extra_passed + 1))
    else
        echo "FAIL - README: blocks of \"Containers and pods\" not marked (lines ${unmarked//$'\n'/ }) or not run: ${not_run//$'\n'/ }"
        extra_failures=$((extra_failures + 1))
    fi
fi
passed=$(($(grep -c '^ok - ' "$log/all" || true) + extra_passed))
failed=$(($(grep -c '^FAIL - ' "$log/all" || true) + extra_failures))
awk '$1 == "peers" { checked += $2; wrong += $3; missing += $4 }
     END { printf "peer lines checked: %d, wrong: %d, missing: %d\n", checked, wrong, missing }' "$log/all"
echo "engines: $((SECONDS - started)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

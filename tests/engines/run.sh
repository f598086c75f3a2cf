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

log=$(mktemp -d /tmp/lslink-engines-log.XXXXXX)
trap 'rm -rf "$log"' EXIT
host_state >"$log/before"
started=$SECONDS
extra_failures=0
for engine in "${engines[@]}"; do
    [ -f "$here/$engine.sh" ] || { echo "no engine $engine" >&2; exit 2; }
    engine_started=$SECONDS
    status=0
    sandbox "$engine" 150 "$here/$engine.sh" >"$log/$engine" || status=$?
    grep -v "^peers " "$log/$engine" || true
    if [ "$status" -ne 0 ]; then
        echo "FAIL - $engine: its sandbox ended with status $status"
        extra_failures=$((extra_failures + 1))
    fi
    echo "# $engine: $((SECONDS - engine_started)) s"
done

# Nothing that an engine made may outlive its sandbox: cgroups, mounts, links
# and named namespaces of the machine are as they were.
host_state >"$log/after"
left=$(LC_ALL=C comm -13 <(LC_ALL=C sort -u "$log/before") <(LC_ALL=C sort -u "$log/after"))
if [ -z "$left" ]; then
    echo "ok - host: no cgroup, mount, link or /run/netns entry left"
else
    echo "FAIL - host: left behind:"
    sed 's/^/    /' <<<"$left"
    extra_failures=$((extra_failures + 1))
fi

cat "${engines[@]/#/$log/}" >"$log/all"
passed=$(grep -c '^ok - ' "$log/all" || true)
failed=$(($(grep -c '^FAIL - ' "$log/all" || true) + extra_failures))
[ -n "$left" ] || passed=$((passed + 1))
awk '$1 == "peers" { checked += $2; wrong += $3; missing += $4 }
     END { printf "peer lines checked: %d, wrong: %d, missing: %d\n", checked, wrong, missing }' "$log/all"
echo "engines: $((SECONDS - started)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

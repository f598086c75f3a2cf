# Sourced by each engine's script inside its sandbox: the report run on a
# clean environment, its peer lines compared with the kernel's truth, and
# the result lines that run.sh counts ("ok - ...", "FAIL - ...", and one
# "peers CHECKED WRONG MISSING" line per comparison).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${LSLINK:?}" "${SCRATCH:?}"
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
work=$SCRATCH/checks
mkdir -p "$work"
# The report's lines that the engines' scripts, which source this file,
# count.
# shellcheck disable=SC2034 # used by those scripts
notfound='Peer not found — may be deleted or hidden'
# shellcheck disable=SC2034 # used by those scripts
scan_note='Could not scan netns dir'

ok() { echo "ok - $ENGINE: $1"; }
fail() { echo "FAIL - $ENGINE: $1"; }
note() { echo "# $ENGINE: $*"; }
# check WHAT COMMAND...: one check, passed when the command succeeds.
check() {
    local what=$1; shift
    if "$@" >"$work/check.out" 2>&1; then ok "$what"; else fail "$what"; sed 's/^/    /' "$work/check.out" | head -n 20; fi
}

# The report on a known, empty environment, in the namespace it runs in.
report() { env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$LSLINK"; }
# peer_lines: a report's veths, each with what follows "Veth interface"
# ("NAME<TAB>LINE[|LINE]"), sorted by name.
peer_lines() {
    awk '/^[^ ]/ { name = $1; veth = 0; next }
         /^   Veth interface$/ { veth = 1; lines = ""; next }
         /^$/ { if (veth) print name "\t" lines; veth = 0; next }
         veth { line = substr($0, 4); lines = lines == "" ? line : lines "|" line }' | LC_ALL=C sort
}

# check_peers WHAT REPORT TRUTH: REPORT and TRUTH are commands (shell code)
# that print the report and the truth of one namespace; every veth of the
# truth must have its line in the report, and the report no veth more.
# Leaves the report's peer lines in $work/peers.
check_peers() {
    local what=$1 checked wrong missing
    eval "$2" >"$work/report" 2>"$work/report.err" || true
    peer_lines <"$work/report" >"$work/peers"
    eval "$3" | LC_ALL=C sort >"$work/truth"
    checked=$(wc -l <"$work/truth")
    missing=$(LC_ALL=C join -t $'\t' -v 1 "$work/truth" "$work/peers" | wc -l)
    wrong=$(($(LC_ALL=C comm -13 "$work/truth" "$work/peers" | wc -l)))
    echo "peers $checked $wrong $missing"
    if [ "$wrong" -eq 0 ] && [ "$missing" -eq 0 ] && [ "$checked" -gt 0 ] && [ ! -s "$work/report.err" ]; then
        ok "$what: $checked peer lines as the kernel says"
        return 0
    fi
    fail "$what: $checked peer lines, $wrong wrong, $missing missing"
    diff --label truth --label report -U0 "$work/truth" "$work/peers" | sed 's/^/    /' | head -n 40 || true
    [ ! -s "$work/report.err" ] || sed 's/^/    standard error: /' "$work/report.err" | head -n 5
    return 0
}
# host_truth: the truth of the namespace this script runs in.
host_truth() { bash "$here/truth.sh"; }
# peers_matching REGEX: how many of the last report's peer lines match.
peers_matching() { cut -f 2 "$work/peers" | grep -Ec -- "$1" || true; }
# check_count WHAT REGEX N: N of the last report's peer lines match REGEX.
check_count() {
    local got; got=$(peers_matching "$2")
    if [ "$got" -eq "$3" ]; then ok "$1"; else fail "$1: $got peer lines match /$2/, not $3"; sed 's/^/    /' "$work/peers"; fi
}

# A root file system with busybox-static and nothing else; the report is
# bound in where a container needs it.
rootfs() {
    local dir=$SCRATCH/rootfs
    if [ ! -d "$dir" ]; then
        mkdir -p "$dir/bin" "$dir/proc" "$dir/sys" "$dir/dev" "$dir/etc" "$dir/tmp" "$dir/run" "$dir/var"
        cp /bin/busybox "$dir/bin/busybox"
        local tool
        for tool in sh sleep env cat ls ip true; do ln -s busybox "$dir/bin/$tool"; done
        ln -s ../run "$dir/var/run"
        : >"$dir/lslink"
        chmod 755 "$dir/lslink"
    fi
    echo "$dir"
}
# rootfs_tar: the same as a tar archive, for the engines' import commands.
rootfs_tar() {
    local dir; dir=$(rootfs)
    [ -f "$SCRATCH/rootfs.tar" ] || tar -C "$dir" --numeric-owner --owner=0 --group=0 -cf "$SCRATCH/rootfs.tar" .
    echo "$SCRATCH/rootfs.tar"
}
# named_kinds: the entries under /var/run/netns/, counted by their prefix
# ("4 netns-…").
named_kinds() {
    # shellcheck disable=SC2012 # the names the engines give their entries are plain
    ls -A /var/run/netns 2>/dev/null | sed 's/-.*/-…/' | LC_ALL=C sort | uniq -c | awk '{ printf "%s%s %s", sep, $1, $2; sep = ", " }'
}
# until_true SECONDS COMMAND...: runs the command until it succeeds.
until_true() {
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || { echo "gave up waiting for: $*" >&2; return 1; }
        sleep 0.05
    done
}
# stopwatch: seconds since the script started, with a tenth.
started_ns=$(date +%s%N)
stopwatch() { local ns=$(($(date +%s%N) - started_ns)); printf '%d.%d' $((ns / 1000000000)) $((ns / 100000000 % 10)); }

# check_no_way_out: the sandbox has no default route, so nothing an engine
# sends can leave it.
check_no_way_out() { check "no default route in the sandbox" test -z "$(ip route show default)"; }

# readme_block NAME: the commands of README's block marked
# "<!-- engines: NAME -->", as they are written there.
readme_block() {
    awk -v marker="<!-- engines: $1 -->" '
        $0 == marker { found = 1; next }
        found && /^```sh$/ { inside = 1; next }
        inside && /^```$/ { exit }
        inside { print }' "$here/../../README.md"
}
# readme_recipe NAME: runs README's block NAME; run.sh checks that every
# block was run.
readme_recipe() {
    local block; block=$(readme_block "$1")
    [ -n "$block" ] || { echo "README.md has no block $1" >&2; return 1; }
    echo "readme $1" >>"$work/readme"
    bash -euo pipefail -c "$block"
}
trap '[ ! -f "$work/readme" ] || cat "$work/readme"' EXIT

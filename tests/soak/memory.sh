#!/usr/bin/env bash
# Measures the report under a limit on its address space (RLIMIT_AS), in
# STEP KiB steps (default 8) from 512 KiB, where a static binary cannot
# start, up to the size from which three reports in a row are whole. The
# topology: a local veth pair, a veth whose peer is in a small named
# namespace (pod), and one whose peer is in a named namespace of LINKS
# (default 4000) links (big, searched first); START (default 0) more links
# in the starting namespace keep their records through the whole report. Each run is judged against the
# whole report (see tests/integration/lib/memory_verdict.awk) and the
# verdicts are counted; runs that did not reach the program's first system
# call count as "did not start". Prints every size's verdict with
# VERBOSE=1. A measurement, not a test: it always exits 0 once it has run.
#
#   bash tests/soak/memory.sh build/lslink [STEP] [LINKS] [START]
#
# The binary should be a static one (the default build): a dynamic one
# needs its loader's mappings first, and most of the range only tells where
# the loader gives up. prlimit takes --as in bytes; it ignores a K suffix.
source "$(dirname "$0")/lib.sh" "$1"
export STEP=${2:-8} LINKS=${3:-4000} START=${4:-0} VERBOSE=${VERBOSE:-}
VERDICT="$(cd "$(dirname "$0")/../integration/lib" && pwd)/memory_verdict.awk"
export VERDICT

# shellcheck disable=SC2016 # the isolated shell expands it
isolated '
mkdir -p /run/netns
ip link set lo up
ip link add va type veth peer name vb
ip addr add 10.9.0.1/24 dev va
ip netns add pod
ip link add h0 address 02:00:00:00:00:01 type veth peer name c0 netns pod
ip addr add 10.0.0.1/24 dev h0
ip addr add 10.0.0.2/24 dev h0
ip netns add big
ip link add h1 address 02:00:00:00:00:02 type veth peer name c1 netns big
ip addr add 10.1.0.1/24 dev h1
for i in $(seq $LINKS); do echo "link add d$i type ifb"; done | ip -n big -batch -
for i in $(seq $START); do echo "link add s$i type ifb"; done | ip -batch -
env -i PATH="$PATH" "$LSLINK" >/run/whole

declare -A count
size=512 complete=0 tried=0 notfound=0 noaddr=0 first=0 last=0 bad=""
while [ $complete -lt 3 ] && [ $size -lt 65536 ]; do
    size=$((size + STEP))
    status=0
    { env -i PATH="$PATH" strace -qq -o /run/calls -e trace=openat,socket \
        prlimit --as=$((size * 1024)) "$LSLINK" >/run/out 2>/run/err || status=$?; } 2>/dev/null
    if ! grep -q -e "^openat(.*/ns/net\"" -e "^socket(" /run/calls; then
        verdict="did-not-start"
    else
        [ $first != 0 ] || first=$size
        tried=$((tried + 1))
        cut=$([ -z "$(tail -c 1 /run/out)" ]; echo $?)
        read -r verdict nf na < <(awk -v whole=/run/whole -v cut=$cut -f "$VERDICT" /run/out)
        notfound=$((notfound + ${nf:-0})) noaddr=$((noaddr + ${na:-0}))
        if [ $status != 0 ] || [ -s /run/err ]; then
            verdict="status-$status-stderr-$(wc -c </run/err)"
        fi
        case $verdict in whole|degraded|linkfail|error) ;; *) [ -n "$bad" ] || bad="$size KiB: $verdict" ;; esac
    fi
    count[$verdict]=$(( ${count[$verdict]:-0} + 1 ))
    [ -z "$VERBOSE" ] || echo "$size KiB: $verdict ${nf:-} ${na:-}"
    if [ "$verdict" = whole ]; then complete=$((complete + 1)); else complete=0; last=$size; fi
done
echo "binary: $LSLINK"
echo "topology: local pair, a peer in pod, a peer in big ($LINKS links), $START more links; steps of $STEP KiB"
echo "first run that reached the program: $first KiB; whole from $((last + STEP)) KiB"
echo "$tried limits in between and after, where the program ran:"
for verdict in "${!count[@]}"; do echo "  $verdict: ${count[$verdict]}"; done | sort
echo "remote peers shown as not found: $notfound; links without their address lines: $noaddr"
echo "first bad run: ${bad:-none}"
'

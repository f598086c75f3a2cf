#!/usr/bin/env bash
# Measures whether the report opens an entry of /var/run/netns/ that is not
# a namespace file while a writer of the directory exchanges it, again and
# again, with a plain file (rename(2) with RENAME_EXCHANGE): the listing may
# see the plain file and the open find the other. Two rounds of SEARCHES
# (default 150) runs of the report, each with one search: one with a FIFO,
# one with a device (the numbers of /dev/null). The opens are counted by
# inotify on the FIFO or the device itself (tests/tools/opens); a lookup
# with O_PATH is not an open. Prints, per round, the runs in which it was
# opened, the opens, and the runs that found the peer in "web". A
# measurement, not a test: it always exits 0 once it has run.
#
#   taskset -c 0,1 bash tests/soak/entry_exchange.sh build/lslink build/tests [SEARCHES]
source "$(dirname "$0")/lib.sh" "$1"
TOOLS=$(realpath "$2")
export TOOLS SEARCHES=${3:-150}

# shellcheck disable=SC2016 # the isolated shell expands it
isolated '
mkdir -p /run/netns
ip netns add web
ip link add h0 type veth peer name eth0 netns web
for kind in fifo device; do
    # "a" and "b" sort before "web"; one is the plain file, the other the
    # FIFO or device, which keeps a second name in a directory (passed over
    # unlooked-at by the report) so that its opens can be watched.
    rm -rf /run/netns/a /run/netns/b /run/netns/.witness
    touch /run/netns/a
    case $kind in
    fifo) mkfifo /run/netns/b ;;
    device) mknod /run/netns/b c 1 3 ;;
    esac
    mkdir /run/netns/.witness
    ln /run/netns/b /run/netns/.witness/b
    "$TOOLS/exchange" --repeat /run/netns/a /run/netns/b &
    exchanger=$!
    opened_runs=0 opens=0 found=0
    for run in $(seq "$SEARCHES"); do
        out=$("$TOOLS/opens" /run/netns/.witness/b -- env -i PATH="$PATH" "$LSLINK" 2>/run/opens)
        n=$(sed -n "s/^opens: //p" /run/opens)
        opens=$((opens + n))
        [ "$n" = 0 ] || opened_runs=$((opened_runs + 1))
        grep -q "^   Peer in namespace: web as eth0$" <<<"$out" && found=$((found + 1))
    done
    kill $exchanger
    wait $exchanger 2>/dev/null || true
    echo "$kind: opened in $opened_runs of $SEARCHES searches ($opens opens); peer found in $found"
done
'

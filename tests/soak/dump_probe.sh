#!/usr/bin/env bash
# Raw address dumps under churn at the head of one link's own list (a
# host-scope address added and deleted in a loop, which the kernel puts
# first in the list), one attempt each, sorted by dump_probe: touched or
# quiet (a notification for the link before the barrier's answer, as the
# report reads them), marked or not, vouched for or not, and whether the
# link's stable addresses came each exactly once. The report accepts only
# quiet attempts: a quiet WRONG is a wrong set it could print. Three layouts of that link, m:
#   alone:    m holds 1,500 addresses, the dump's only ones;
#   inside:   m holds 20, between f and z with 1,000 each, so that its run
#             lies inside one datagram (or, now and then, across two);
#   across:   m holds 600, more than a datagram holds, between f and z.
# Figures, not a pass or a fail. COUNT (default 2000) dumps a layout:
#
#   taskset -c 0,1 bash tests/soak/dump_probe.sh build/tests/dump_probe [COUNT]
source "$(dirname "$0")/lib.sh" "$1"
export COUNT=${2:-2000}

# shellcheck disable=SC2016 # the isolated shell expands it
isolated '
# addresses LINK COUNT SUBNET: COUNT stable addresses on LINK, in 10.SUBNET.0.0/16.
addresses() {
    ip link add name $1 type ifb
    for i in $(seq $2); do echo "addr add 10.$3.$((i / 250)).$((i % 250 + 1))/16 dev $1"; done | ip -batch -
}
probe() {
    ip -4 -o addr show dev m | awk "{ print \$4 }" >/run/stable
    (while :; do
        ip addr add 10.255.0.1/32 scope host dev m
        ip addr del 10.255.0.1/32 dev m
    done) >/dev/null 2>&1 &
    local writer=$!
    sleep 0.5
    echo "$1: $COUNT dumps"
    "$LSLINK" "$(ip -o link show dev m | cut -d: -f1)" /run/stable $COUNT
    kill $writer
    wait $writer 2>/dev/null || true
    for link in f m z; do ip link del dev $link 2>/dev/null || true; done
}
addresses m 1500 1
probe alone
addresses f 1000 2; addresses m 20 1; addresses z 1000 3
probe inside
addresses f 1000 2; addresses m 600 1; addresses z 1000 3
probe across
'

# The report of namespaces built for each case, byte for byte, into a pipe.
# Each case is a function, run in a fresh namespace of its own.
source "$(dirname "$0")/lib.sh"

export mac=52:54:00:12:34:56

fresh() { report; }
expect "fresh namespace: only lo, down" \
    $'lo   65536 DOWN\n\n' fresh

lo_up() {
    ip link set lo up
    report
}
expect "lo up with its address" \
    $'lo   65536 UP\n   127.0.0.1/8\n\n' lo_up

up_and_down() {
    ip link add up0 address $mac mtu 1500 type ifb
    ip link set up0 up
    ip link add down0 address 0a:00:00:00:00:02 mtu 9000 type ifb
    report
}
expect "chosen hardware address and MTU, up and down links" \
    $'lo   65536 DOWN\n\nup0  52:54:00:12:34:56 1500 UP\n\ndown0  0a:00:00:00:00:02 9000 DOWN\n\n' \
    up_and_down

several_addresses() {
    ip link add m0 address $mac type ifb
    ip link set m0 up
    ip addr add 10.1.0.1/24 dev m0
    ip addr add 10.2.0.9/16 dev m0
    ip addr add 192.168.1.10/24 dev m0
    report
}
expect "several addresses in reply order, host bits kept" \
    $'lo   65536 DOWN\n\nm0  52:54:00:12:34:56 1500 UP\n   10.1.0.1/24\n   10.2.0.9/16\n   192.168.1.10/24\n\n' \
    several_addresses

down_with_address() {
    ip link add d0 address $mac type ifb
    ip addr add 10.9.0.1/8 dev d0
    report
}
expect "a down link still shows its addresses" \
    $'lo   65536 DOWN\n\nd0  52:54:00:12:34:56 1500 DOWN\n   10.9.0.1/8\n\n' down_with_address

host_prefixes() {
    ip link add d0 address $mac type ifb
    ip addr add 10.0.0.7/32 dev d0
    ip addr add 10.0.1.7/31 dev d0
    report
}
expect "a /32 address that is not point-to-point keeps its own prefix" \
    $'lo   65536 DOWN\n\nd0  52:54:00:12:34:56 1500 DOWN\n   10.0.0.7/32\n   10.0.1.7/31\n\n' \
    host_prefixes

point_to_point() {
    ip link add p0 address $mac type ifb
    ip link set p0 up
    ip addr add 10.0.0.1 peer 10.0.0.2/24 dev p0
    report
}
expect "point-to-point address shows the own address as a host" \
    $'lo   65536 DOWN\n\np0  52:54:00:12:34:56 1500 UP\n   10.0.0.1/32\n\n' point_to_point

only_own_ipv4() {
    ip link set lo up
    ip link add a0 address 0a:00:00:00:00:0a type ifb
    ip link set a0 up
    ip link add b0 address 0a:00:00:00:00:0b type ifb
    ip link set b0 up
    ip addr add 10.0.0.1/24 dev a0
    ip -6 addr add 2001:db8::1/64 dev a0 nodad
    ip addr add 10.0.1.1/24 dev b0
    ip -6 addr add 2001:db8:1::1/64 dev b0 nodad
    report
}
expect "IPv6 and other links' addresses are never shown" \
    $'lo   65536 UP\n   127.0.0.1/8\n\na0  0a:00:00:00:00:0a 1500 UP\n   10.0.0.1/24\n\nb0  0a:00:00:00:00:0b 1500 UP\n   10.0.1.1/24\n\n' \
    only_own_ipv4

bridge_without_carrier() {
    ip link add br0 address $mac type bridge
    ip link set br0 up
    report
}
expect "a bridge without ports is up without carrier: still UP" \
    $'lo   65536 DOWN\n\nbr0  52:54:00:12:34:56 1500 UP\n\n' bridge_without_carrier

escape_in_name() {
    ip link add $'x\e[2Jy' address $mac type ifb
    report
}
expect "a name with an escape sequence goes into a pipe unchanged" \
    $'lo   65536 DOWN\n\nx\e[2Jy  52:54:00:12:34:56 1500 DOWN\n\n' escape_in_name

no_proc() {
    mount -t tmpfs tmpfs /proc
    report
}
if [ -n "$sanitized" ]; then
    skip "namespace file missing: proc not mounted" "the sanitizers need /proc"
else
    expect "namespace file missing: proc not mounted" \
        $'Error getting current netns: no such file or directory\n' no_proc
fi

three_descriptors() { static_report 3; }
four_descriptors() { static_report 4; }
if [ "$LSLINK_STATIC" = - ]; then
    skip "descriptors exhausted" "no static build"
else
    expect "no descriptor left for the namespace file" \
        $'Error getting current netns: too many open files\n' three_descriptors
    expect "no descriptor left for the link dump's socket" \
        $'Error listing links: too many open files\n' four_descriptors
fi

finish

# shellcheck disable=SC2034 # the report's lines are for the tests that source this file
# Shared by the fault cases: h0's peer eth0 in "web", "a" sorting before
# it, and a plain link e1 with an address after h0; and the lines of their
# report. Sourced after lib.sh.
lo=$'lo   65536 DOWN\n\n'
h0=$'h0  02:00:00:00:00:10 1500 DOWN\n   Veth interface\n'
e1=$'e1  02:00:00:00:00:20 1500 DOWN\n   10.0.0.1/24\n\n'
found=$'   Peer in namespace: web as eth0\n\n'
notfound=$'   Peer not found \xe2\x80\x94 may be deleted or hidden\n\n'

scenario() {
    ip netns add web
    ip netns add a
    ip link add h0 address 02:00:00:00:00:10 type veth peer name eth0 netns web
    ip link add e1 address 02:00:00:00:00:20 type ifb
    ip addr add 10.0.0.1/24 dev e1
}

# shellcheck shell=sh
# Builds one topology in the current network namespace and prints lslink's
# reports of it: in the root, inside the named namespaces (ip netns exec),
# and inside a namespace that has no entry. Plain POSIX sh: it runs under
# busybox in the guests and under bash on the host.
#   sh topology.sh IP LSLINK
# IP is iproute2's ip by its full path (busybox's shell would run its own,
# which makes neither veths nor named namespaces). Every hardware address is
# given, so that the reports of different machines are byte for byte alike.
set -eu
ip=$1 lslink=$2

# blue and red hold only their loopback when their pair is made, so both
# ends get index 2 and name index 2 as their peer: in blue, to-red looks
# like its own peer unless the namespace ids are asked.
$ip netns add blue
$ip netns add red
$ip link add to-red netns blue address 02:00:00:00:01:02 type veth \
    peer name to-blue netns red address 02:00:00:00:02:01
# A pair local to the root, one end with a point-to-point address.
$ip link add va address 02:00:00:00:00:0a mtu 9000 type veth peer name vb address 02:00:00:00:00:0b
$ip addr add 10.0.0.1 peer 10.0.0.2/24 dev va
$ip addr add 192.168.1.10/24 dev vb
$ip link set va up
$ip link set vb up
# The root joined to both named namespaces.
$ip link add h-blue address 02:00:00:00:00:01 type veth peer name eth0 netns blue address 02:00:00:00:01:00
$ip link add h-red address 02:00:00:00:00:02 type veth peer name eth0 netns red address 02:00:00:00:02:00
$ip -n blue addr add 172.16.1.2/24 dev eth0
$ip -n blue link set eth0 up
# A namespace that lives on, pinned by a bind mount, after its entry is gone.
$ip netns add hidden
$ip link add h-gone address 02:00:00:00:00:03 type veth peer name eth0 netns hidden address 02:00:00:00:03:00
mkdir -p /run/pinned
touch /run/pinned/hidden
mount -o bind /run/netns/hidden /run/pinned/hidden
$ip netns delete hidden
$ip link set lo up

echo "## root"
env -i "$lslink"
for ns in blue red; do
    echo "## ip netns exec $ns"
    $ip netns exec $ns env -i "$lslink"
done
echo "## the namespace with no entry"
nsenter --net=/run/pinned/hidden env -i "$lslink"

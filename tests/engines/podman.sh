# podman as root with netavark: containers on its default network, one on
# two networks, a pod whose containers share one namespace, and containers
# with --network none and --network host. podman names each namespace it
# makes netns-UUID under /var/run/netns/, so the report finds every peer
# with nothing done.
source "$(dirname "$0")/checks.sh"
state=$SCRATCH/podman
mkdir -p "$state/tmp"
# Every place podman keeps something is in the scratch folder.
podman() {
    command podman --root "$state/storage" --runroot "$state/run" --tmpdir "$state/tmp" \
        --network-config-dir "$state/networks" --network-backend netavark --storage-driver overlay \
        --cgroup-manager cgroupfs --events-backend file --runtime crun "$@"
}
# Without a cpu controller (see inside.sh), containers get no cgroup.
export CONTAINERS_CONF=$state/containers.conf
cat >"$CONTAINERS_CONF" <<CONF
[containers]
cgroups = "$([ "$CGROUP_LIMITS" = yes ] && echo enabled || echo disabled)"
[network]
default_subnet = "198.18.16.0/24"
CONF
run() { podman run -d --pull never "$@" >/dev/null; }

podman import -q "$(rootfs_tar)" localhost/lslink-busybox >/dev/null
podman network create --subnet 198.18.17.0/24 front >/dev/null
podman network create --subnet 198.18.18.0/24 back >/dev/null
run --name c1 localhost/lslink-busybox sleep 300
run --name c2 localhost/lslink-busybox sleep 300
run --name both --network front,back localhost/lslink-busybox sleep 300
podman pod create --name pod --network front --infra-image localhost/lslink-busybox \
    --infra-command 'sleep 300' >/dev/null
run --pod pod --name p1 localhost/lslink-busybox sleep 300
run --pod pod --name p2 localhost/lslink-busybox sleep 300
run --name alone --network none localhost/lslink-busybox sleep 300
run --name shared --network host localhost/lslink-busybox sleep 300
note "set up in $(stopwatch) s, its namespaces in /var/run/netns/: $(named_kinds)"

check_no_way_out
check_peers "host side: 2 containers, one on two networks, a pod, none and host" report host_truth
check_count "5 veths, each found in a netns- namespace" '^Peer in namespace: netns-[0-9a-f-]{36} as eth[01]$' 5
pod_ns=$(podman inspect -f '{{.NetworkSettings.SandboxKey}}' "$(podman pod inspect -f '{{.InfraContainerID}}' pod)")
p1_ns=$(podman inspect -f '{{.NetworkSettings.SandboxKey}}' p1)
check "the pod's containers share one namespace" test "$(stat -L -c %i "$p1_ns")" = "$(stat -L -c %i "$pod_ns")"
check "the container on two networks has two veths" test "$(nsenter --net="$(podman inspect -f '{{.NetworkSettings.SandboxKey}}' both)" ip -j link show type veth | jq length)" = 2
podman rm -f -t 0 c1 c2 both p1 p2 alone shared >/dev/null
podman pod rm -f -t 0 pod >/dev/null
check "podman rm removed every veth" test "$(ip -j link show type veth | jq length)" = 0

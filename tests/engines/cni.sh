# CNI's own plugins, called as kubelet and containerd call them: a network
# namespace named cni-UUID under /var/run/netns/ for each pod, then the
# plugin with CNI_COMMAND=ADD and the network's configuration on standard
# input; DEL at the end. Pods on a bridge (bridge, host-local) and on
# point-to-point links (ptp, host-local), then 100 pods on the bridge.
source "$(dirname "$0")/checks.sh"
plugins=/usr/lib/cni
# network NAME TYPE SUBNET: a configuration as a runtime passes it.
network() {
    jq -cn --arg name "$1" --arg type "$2" --arg subnet "$3" --arg data "$SCRATCH/cni" '
        {cniVersion: "1.0.0", name: $name, type: $type, ipam: {type: "host-local",
         ranges: [[{subnet: $subnet}]], dataDir: $data}}
        + (if $type == "bridge" then {bridge: "cni0", isGateway: true} else {} end)'
}
bridge=$(network pods bridge 198.18.0.0/22)
ptp=$(network links ptp 198.18.8.0/24)
pods=()
# cni CONFIG COMMAND ID: one plugin call for the pod ID.
cni() {
    CNI_COMMAND=$2 CNI_CONTAINERID=$3 CNI_NETNS=/var/run/netns/cni-$3 CNI_IFNAME=eth0 CNI_PATH=$plugins \
        "$plugins/$(jq -r .type <<<"$1")" <<<"$1" >"$work/cni.out" ||
        { echo "CNI $2 failed for $3: $(cat "$work/cni.out")" >&2; return 1; }
}
# add_pod CONFIG: a pod's namespace and its network.
add_pod() {
    local id; id=$(cat /proc/sys/kernel/random/uuid)
    ip netns add "cni-$id"
    cni "$1" ADD "$id"
    pods+=("$id:$1")
}
delete_pods() {
    local pod
    for pod in "${pods[@]}"; do
        cni "${pod#*:}" DEL "${pod%%:*}"
        ip netns delete "cni-${pod%%:*}"
    done
    pods=()
}
veths() { ip -j link show type veth | jq length; }

for _ in 1 2 3; do add_pod "$bridge"; done
for _ in 1 2; do add_pod "$ptp"; done
note "5 pods in $(stopwatch) s, their namespaces in /var/run/netns/: $(named_kinds)"
check_no_way_out
check_peers "host side, 3 pods on a bridge and 2 on ptp" report host_truth
check_count "each pod's veth found in its cni- namespace" '^Peer in namespace: cni-[0-9a-f-]{36} as eth0$' 5
first=${pods[0]%%:*}
check_peers "inside a pod, the host not named" "ip netns exec cni-$first env -i PATH=$PATH $LSLINK" \
    "ip netns exec cni-$first bash $here/truth.sh"
check_count "inside a pod, the host not named: not found" "^$notfound$" 1
ln -s /proc/1/ns/net /var/run/netns/host
check_peers "inside a pod, the host named" "ip netns exec cni-$first env -i PATH=$PATH $LSLINK" \
    "ip netns exec cni-$first bash $here/truth.sh"
check_count "inside a pod, the host named: found there" '^Peer in namespace: host as veth' 1
rm /var/run/netns/host
delete_pods
check "DEL removed every pod's veth" test "$(veths)" = 0

# The scale case: figures, not timings, are asserted.
n=100
start=$(stopwatch)
for _ in $(seq $n); do add_pod "$bridge"; done
note "$n pods in $(awk -v a="$start" -v b="$(stopwatch)" 'BEGIN { printf "%.1f", b - a }') s"
t0=$(date +%s%N)
report >/dev/null
t1=$(date +%s%N)
strace -f --seccomp-bpf -qq -e trace=setns -o "$work/setns" env -i PATH=$PATH "$LSLINK" >/dev/null
setns=$(grep -c 'setns(' "$work/setns" || true)
check_peers "host side, $n pods on a bridge" report host_truth
note "$n pods: the report took $(((t1 - t0) / 1000000)) ms, made $setns setns calls (n(n+1) = $((n * (n + 1)))), $(wc -l <"$work/truth") peer lines checked"
check_count "each of the $n pods' veths found in its namespace" '^Peer in namespace: cni-' $n
delete_pods
check "DEL removed every pod's veth, $n pods" test "$(veths)" = 0

# containerd with ctr run --cni: ctr calls CNI's plugins from /opt/cni/bin
# with the configuration in /etc/cni/net.d/ (both in the sandbox's
# overlays), and gives them the task's /proc/PID/ns/net: the namespace gets
# no name, and the veth is not found until README's recipe names it.
source "$(dirname "$0")/checks.sh"
state=$SCRATCH/containerd
mkdir -p "$state" /opt/cni/bin /etc/cni/net.d
printf '%s\n' /opt/cni/bin /etc/cni/net.d >>"$SCRATCH/set-up"
ln -s /usr/lib/cni/* /opt/cni/bin/
export CONTAINERD_ADDRESS=$state/containerd.sock
jq -n --arg data "$SCRATCH/cni" '{cniVersion: "1.0.0", name: "ctr", plugins: [{type: "bridge", bridge: "ctr0",
    isGateway: true, ipam: {type: "host-local", ranges: [[{subnet: "198.18.48.0/24"}]], dataDir: $data}}]}' \
    >/etc/cni/net.d/10-ctr.conflist
# Without Kubernetes' CRI, which would look for a CNI set-up of its own.
cat >"$state/config.toml" <<CONF
version = 2
disabled_plugins = ["io.containerd.grpc.v1.cri"]
CONF
containerd --config "$state/config.toml" --root "$state/root" --state "$state/state" \
    --address "$CONTAINERD_ADDRESS" >"$state/containerd.log" 2>&1 &
until_true 60 ctr version || { tail -n 20 "$state/containerd.log"; exit 1; }

# An OCI image archive of the busybox root file system, made here.
oci=$SCRATCH/oci
mkdir -p "$oci/blobs/sha256"
# blob FILE MEDIATYPE: FILE stored by its digest; prints its descriptor.
blob() {
    local digest; digest=$(sha256sum "$1" | cut -d ' ' -f 1)
    cp "$1" "$oci/blobs/sha256/$digest"
    jq -cn --arg type "$2" --arg digest "sha256:$digest" --argjson size "$(stat -c %s "$1")" \
        '{mediaType: $type, digest: $digest, size: $size}'
}
layer=$(blob "$(rootfs_tar)" application/vnd.oci.image.layer.v1.tar)
jq -cn --argjson layer "$layer" '{architecture: "amd64", os: "linux", config: {},
    rootfs: {type: "layers", diff_ids: [$layer.digest]}}' >"$work/config.json"
config=$(blob "$work/config.json" application/vnd.oci.image.config.v1+json)
jq -cn --argjson config "$config" --argjson layer "$layer" '{schemaVersion: 2,
    mediaType: "application/vnd.oci.image.manifest.v1+json", config: $config, layers: [$layer]}' >"$work/manifest.json"
manifest=$(blob "$work/manifest.json" application/vnd.oci.image.manifest.v1+json)
jq -cn --argjson manifest "$manifest" '{schemaVersion: 2, manifests: [$manifest + {annotations: {
    "io.containerd.image.name": "docker.io/library/busybox:latest",
    "org.opencontainers.image.ref.name": "latest"}}]}' >"$oci/index.json"
echo '{"imageLayoutVersion": "1.0.0"}' >"$oci/oci-layout"
tar -C "$oci" -cf "$SCRATCH/busybox-oci.tar" .
ctr images import "$SCRATCH/busybox-oci.tar" >/dev/null

# ctr asks for CPU shares unless told otherwise, and without a cpu
# controller runc cannot set them.
limits=()
[ "$CGROUP_LIMITS" = yes ] || limits=(--cpu-shares 0)
ctr run -d --cni "${limits[@]}" docker.io/library/busybox:latest web sleep 300 >/dev/null
ctr run -d --cni "${limits[@]}" docker.io/library/busybox:latest db sleep 300 >/dev/null
note "set up in $(stopwatch) s, its namespaces unnamed: /var/run/netns/ $([ -d /var/run/netns ] && echo exists || echo missing)"

check_no_way_out
check_peers "host side, nothing done" report host_truth
check_count "host side, nothing done: 2 veths not found, with the scan note" "^$scan_note\|$notfound$" 2
readme_recipe containerd-pid
check_peers "host side, web named by README's containerd-pid" report host_truth
check_count "host side, containerd-pid: web's veth found" '^Peer in namespace: web as eth0$' 1
check_count "host side, containerd-pid: db's veth still not found" "^$notfound$" 1
rm /var/run/netns/web
for task in web db; do
    ctr task rm -f $task >/dev/null
    ctr container rm $task
done
# The pair goes with the task's namespace, which the kernel frees a moment later.
no_veth() { [ "$(ip -j link show type veth | jq length)" = 0 ]; }
check "the tasks' veths went with them" until_true 10 no_veth

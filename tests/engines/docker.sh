# dockerd from docker.io, with its own containerd and runc: containers on its
# default bridge, one on a user-defined bridge, one connected to that network
# later, and one in another's namespace (--network container:X). docker
# keeps its namespaces under its exec root (/run/docker/netns/ by default),
# not under /var/run/netns/: with nothing done every veth is not found, with
# the scan note. Then each of README's recipes names them.
source "$(dirname "$0")/checks.sh"
state=$SCRATCH/docker
mkdir -p "$state" "$SCRATCH/bin"
ln -s "$LSLINK" "$SCRATCH/bin/lslink"
export PATH=$SCRATCH/bin:$PATH DOCKER_HOST=unix://$state/docker.sock
echo '{}' >"$state/daemon.json"
dockerd --data-root "$state/data" --exec-root "$state/x" --pidfile "$state/docker.pid" -H "$DOCKER_HOST" \
    --config-file "$state/daemon.json" --bip 198.18.32.1/24 --default-address-pool base=198.18.64.0/18,size=24 \
    >"$state/dockerd.log" 2>&1 &
until_true 60 docker version || { tail -n 20 "$state/dockerd.log"; exit 1; }
docker import "$(rootfs_tar)" busybox >/dev/null
run() { docker run -d --pull never "$@" >/dev/null; }
run --name web busybox sleep 300
run --name db busybox sleep 300
docker network create --subnet 198.18.40.0/24 apps >/dev/null
run --name api --network apps busybox sleep 300
docker network connect apps web
run --name sidecar --network container:web busybox sleep 300
# shellcheck disable=SC2012 # the names the engines give their entries are plain
note "set up in $(stopwatch) s, its namespaces in $(dirname "$(docker inspect -f '{{.NetworkSettings.SandboxKey}}' web)"): $(ls "$state/x/netns" | wc -l)"

check_no_way_out
check_peers "host side, nothing done" report host_truth
check_count "host side, nothing done: 4 veths not found, with the scan note" "^$scan_note\|$notfound$" 4

# unname: the named namespaces removed again.
unname() {
    local entry
    for entry in /var/run/netns/*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        # A link is removed, never followed: its target is docker's own mount.
        [ -L "$entry" ] || ! mountpoint -q "$entry" || umount "$entry"
        rm -f "$entry"
    done
}
for recipe in docker-sandbox-key docker-pid docker-bind-mount; do
    readme_recipe $recipe
    check_peers "host side, web named by README's $recipe" report host_truth
    check_count "host side, $recipe: web's two veths found" '^Peer in namespace: web as eth[01]$' 2
    unname
done
readme_recipe docker-all
# shellcheck disable=SC2012 # the names the engines give their entries are plain
note "sidecar's SandboxKey: '$(docker inspect -f '{{.NetworkSettings.SandboxKey}}' sidecar)'; entries: $(ls /var/run/netns | tr '\n' ' ')"
check_peers "host side, every container named by README's docker-all" report host_truth
check_count "host side, docker-all: the 4 veths found" '^Peer in namespace: [a-z]+ as eth[01]$' 4

# Two entries for web's namespace: sidecar's process is in it too, and
# "sidecar" comes first in byte order.
ln -s /proc/"$(docker inspect -f '{{.State.Pid}}' sidecar)"/ns/net /var/run/netns/sidecar
check_peers "host side, web's namespace also named after sidecar" report host_truth
check_count "host side, web's two veths found as sidecar's, the first name in byte order" \
    '^Peer in namespace: sidecar as eth[01]$' 2
rm /var/run/netns/sidecar

# A removed container's link is left, and leads to no namespace.
docker rm -f db >/dev/null
check "db's link is left and leads to no namespace" eval '[ -L /var/run/netns/db ] && ! nsenter --net=/var/run/netns/db true'
check_peers "host side, db removed, its link left" report host_truth
web=$(docker inspect -f '{{.NetworkSettings.SandboxKey}}' web)
check_peers "inside web's namespace, the host named by README's docker-host-link" \
    "readme_recipe docker-host-link" "nsenter --net=$web bash $here/truth.sh"
check_count "inside web's namespace: both veths found in the host" '^Peer in namespace: host as veth' 2
unname

readme_recipe docker-host
check_peers "inside a container in web's namespace, the host named by README's docker-host" \
    "readme_recipe docker-inside" "nsenter --net=$web bash $here/truth.sh"
check_count "inside a container: both veths found in the host" '^Peer in namespace: host as veth' 2

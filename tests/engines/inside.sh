# The first process of an engine's sandbox (see sandbox.sh): makes the
# sandbox's own /run, /dev/shm, sysfs, cgroup hierarchies and overlays, then
# runs the engine's script. Arguments: SCRIPT "MOUNTPOINT:OPTIONS ...".
set -euo pipefail
script=$1
mount -t tmpfs -o mode=755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t sysfs sysfs /sys
# Mounted from inside the new cgroup namespace, each hierarchy's root is the
# sandbox's cgroup.
if [ "$CGROUP_LAYOUT" = v2 ]; then
    mount -t cgroup2 cgroup2 /sys/fs/cgroup
    # The root may not both hold processes and hand controllers to its
    # children: the sandbox's processes go to a leaf of their own, as the
    # engines expect on a delegated cgroup.
    mkdir /sys/fs/cgroup/sandbox
    # shellcheck disable=SC2013 # the file holds words: pids, or controllers on one line
    for pid in $(cat /sys/fs/cgroup/cgroup.procs); do echo "$pid" >/sys/fs/cgroup/sandbox/cgroup.procs 2>/dev/null || true; done
    # shellcheck disable=SC2013 # the file holds words: pids, or controllers on one line
    for controller in $(cat /sys/fs/cgroup/cgroup.controllers); do
        echo "+$controller" >/sys/fs/cgroup/cgroup.subtree_control 2>/dev/null || true
    done
    # Without the cpu controller (a stage whose own cgroup holds processes
    # can hand none to its children), the engines are told to set no limits.
    if grep -qw cpu /sys/fs/cgroup/cgroup.subtree_control; then export CGROUP_LIMITS=yes; else export CGROUP_LIMITS=no; fi
    echo "# $ENGINE: cgroup controllers for the engines: $(cat /sys/fs/cgroup/cgroup.subtree_control)"
else
    export CGROUP_LIMITS=yes
    mount -t tmpfs -o mode=755 tmpfs /sys/fs/cgroup
    for hierarchy in $2; do
        mountpoint=${hierarchy%%:*}
        options=${hierarchy#*:}
        mkdir -p "$mountpoint"
        if [ "$options" = - ]; then
            mount -t cgroup2 cgroup2 "$mountpoint"
        else
            case ,$options, in
                *,name=*) options=none,$options ;;
            esac
            mount -t cgroup -o "$options" cgroup "$mountpoint"
        fi
    done
fi
for top in etc var root opt; do
    mkdir -p "$SCRATCH/overlay/$top/upper" "$SCRATCH/overlay/$top/work"
    mount -t overlay overlay \
        -o "lowerdir=/$top,upperdir=$SCRATCH/overlay/$top/upper,workdir=$SCRATCH/overlay/$top/work" "/$top"
done
# A fresh /tmp too, with only the folders the sandbox needs from the
# machine's: the scratch folder, the report's and these scripts' (when they
# are under /tmp).
mkdir /run/machine-tmp
mount --bind /tmp /run/machine-tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
kept=()
for path in "$SCRATCH" "$LSLINK" "$(cd "$(dirname "$0")" && pwd)"; do
    case $path in
        /tmp/*) ;;
        *) continue ;;
    esac
    top=${path#/tmp/}
    top=${top%%/*}
    [ ! -e "/tmp/$top" ] || continue
    if [ -d "/run/machine-tmp/$top" ]; then mkdir "/tmp/$top"; else touch "/tmp/$top"; fi
    mount --bind "/run/machine-tmp/$top" "/tmp/$top"
    kept+=("$top")
done
umount /run/machine-tmp
rmdir /run/machine-tmp
mkdir -p "$SCRATCH/tmp"
export TMPDIR=$SCRATCH/tmp
# The sandbox has loopback alone, and no route out of it.
ip link set lo up
status=0
bash "$script" || status=$?
# What the engine left in the sandbox's own /tmp and /dev/shm.
{
    find /tmp -mindepth 1 -maxdepth 2 | awk -v kept=" ${kept[*]} " '{
        top = substr($0, 6); sub(/\/.*/, "", top)
        if (index(kept, " " top " ") == 0) print }'
    find /dev/shm -mindepth 1 -maxdepth 2
} | sed "s|^|# $ENGINE: wrote in the sandbox's own /tmp or /dev/shm: |"
exit $status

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
    for pid in $(cat /sys/fs/cgroup/cgroup.procs); do echo "$pid" >/sys/fs/cgroup/sandbox/cgroup.procs 2>/dev/null || true; done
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
mkdir -p "$SCRATCH/tmp"
export TMPDIR=$SCRATCH/tmp
# The sandbox has loopback alone, and no route out of it.
ip link set lo up
ls -A /tmp >"$SCRATCH/tmp-before"
status=0
bash "$script" || status=$?
# What the engine left in the machine's /tmp and in the sandbox's /dev/shm
# (another session's files in /tmp may show up here too).
ls -A /tmp | grep -vxF -f "$SCRATCH/tmp-before" | grep -vx "${SCRATCH##*/}" |
    sed "s|^|# $ENGINE: new in /tmp while it ran: /tmp/|" || true
find /dev/shm -mindepth 1 -maxdepth 2 | sed "s|^|# $ENGINE: wrote in the sandbox's own /dev/shm: |"
exit $status

# Sourced by run.sh: the sandbox each engine runs in, and the machine's state
# that no sandbox may change.
#
# sandbox NAME SECONDS SCRIPT: runs SCRIPT (with LSLINK, SCRATCH and ENGINE
# set) as the first process of new network, mount, pid and cgroup
# namespaces, and kills whatever is left of it after SECONDS. Inside:
# - a fresh tmpfs on /run (so /var/run/netns/ starts missing) and on
#   /dev/shm, a fresh sysfs for the new network namespace;
# - copy-on-write overlays on /etc, /var, /root and /opt, whose upper layers
#   are in the scratch folder: what an engine writes there regardless of its
#   options is kept apart, and listed afterwards;
# - the cgroup hierarchies mounted anew with the sandbox's cgroup as their
#   root: a child of the stage's own cgroup in each hierarchy, made here and
#   removed once the sandbox has ended;
# - SCRATCH, a folder of its own (mktemp -d), for every engine's storage and
#   state; removed afterwards.
# When the first process ends, the kernel ends every other one in its pid
# namespace, and the mounts and network namespaces go with them.
set -euo pipefail

# cgroup_layout: "v2" when /sys/fs/cgroup is the unified hierarchy alone,
# "v1" otherwise (legacy or hybrid: one hierarchy per controller group, and
# perhaps the unified one beside them).
cgroup_layout() {
    [ -n "${LSLINK_ENGINES_CGROUP:-}" ] && { echo "$LSLINK_ENGINES_CGROUP"; return; }
    if [ "$(stat -fc %T /sys/fs/cgroup)" = cgroup2fs ]; then echo v2; else echo v1; fi
}

# own_cgroups: for each hierarchy this process is in, the directory of its
# cgroup, "MOUNTPOINT<TAB>DIRECTORY<TAB>MOUNT OPTIONS".
own_cgroups() {
    local id controllers path
    while IFS=: read -r id controllers path; do
        awk -v want="$controllers" -v id="$id" -v path="$path" '
            {
                for (i = 7; $i != "-"; i++) {}
                type = $(i + 1); options = $(i + 3)
                if (id == 0) { if (type != "cgroup2") next }
                else {
                    if (type != "cgroup") next
                    n = split(want, names, ","); found = 1
                    for (j = 1; j <= n; j++)
                        if (("," options ",") !~ ("," names[j] ",")) found = 0
                    if (!found) next
                }
                root = $4; rel = path
                if (root != "/" && index(rel, root) == 1) rel = substr(rel, length(root) + 1)
                sub(/^rw,/, "", options)
                print $5 "\t" $5 (rel == "/" ? "" : rel) "\t" (id == 0 ? "-" : options)
                exit
            }' /proc/self/mountinfo
    done </proc/self/cgroup
}

# host_state: the machine's cgroups, mounts, links and named namespaces. The
# cgroups are those an engine could leave: the tree below the stage's own
# cgroup, and the top of each hierarchy (where one that ignored its cgroup
# namespace would make its own); other sessions' cgroups elsewhere come and
# go on their own.
host_state() {
    local mountpoint dir options
    while IFS=$'\t' read -r mountpoint dir options; do
        find "$dir" -mindepth 1 -type d 2>/dev/null
        find "$mountpoint" -mindepth 1 -maxdepth 1 -type d 2>/dev/null
    done < <(own_cgroups) | sed 's/^/cgroup /'
    awk '{ for (i = 7; $i != "-"; i++) {}; print "mount " $5 " " $(i + 1) " " $(i + 2) }' /proc/self/mountinfo
    ip -o link | awk -F ': ' '{ print "link " $2 }'
    # shellcheck disable=SC2012 # the names the engines give their entries are plain
    ls -A /run/netns 2>/dev/null | sed 's/^/netns /' || true
    # Where the engines keep things by default: none of it may appear.
    local path
    for path in /run/docker /run/containerd /run/libpod /run/containers /run/crun /run/runc /run/xtables.lock \
                /var/lib/docker /var/lib/containerd /var/lib/containers /var/lib/cni /etc/docker \
                /etc/containers/networks /etc/cni /opt/cni /dev/shm/libpod_lock; do
        [ ! -e "$path" ] || echo "path $path"
    done
}

sandbox() {
    local name=$1 seconds=$2 script=$3 layout scratch status=0 mountpoint dir options
    layout=$(cgroup_layout)
    scratch=$(mktemp -d /tmp/lslink-engines."$name".XXXXXX)
    sandbox_scratch=$scratch
    chmod 755 "$scratch"
    local children=() mounts=()
    while IFS=$'\t' read -r mountpoint dir options; do
        [ "$layout" = v1 ] || [ "$options" = - ] || continue
        [ -d "$dir" ] || continue
        local child=$dir/lslink-engines-$name-$$
        mkdir "$child"
        if [ -f "$dir/cpuset.cpus" ]; then
            cat "$dir/cpuset.cpus" >"$child/cpuset.cpus"
            cat "$dir/cpuset.mems" >"$child/cpuset.mems"
        fi
        children+=("$child")
        mounts+=("$mountpoint:$options")
    done < <(own_cgroups)
    echo "# $name: cgroup layout $layout, scratch $scratch"
    # shellcheck disable=SC2016 # the inner shell expands it
    LSLINK=$LSLINK SCRATCH=$scratch ENGINE=$name CGROUP_LAYOUT=$layout timeout --kill-after=5 "$seconds" bash -c '
        for child in "${@:4}"; do echo $$ >"$child/cgroup.procs"; done
        exec unshare --net --mount --propagation private --pid --fork --kill-child --mount-proc --cgroup \
            bash "$1" "$2" "$3"' sandbox "$(dirname "${BASH_SOURCE[0]}")/inside.sh" "$script" \
        "$(IFS=' '; echo "${mounts[*]}")" "${children[@]}" </dev/null &
    sandbox_pid=$!
    wait $sandbox_pid || status=$?
    sandbox_pid=""
    local child
    for child in "${children[@]}"; do
        remove_cgroup "$child" || echo "FAIL - $name: cgroup $child could not be removed"
    done
    written_outside "$name" "$scratch"
    rm -rf "$scratch"
    sandbox_scratch=""
    return $status
}

# remove_cgroup DIRECTORY: the cgroup and those below it. The kernel ends
# the sandbox's processes as its first one ends, but takes a moment to take
# them out of their cgroups.
remove_cgroup() {
    local deadline=$((SECONDS + 10))
    until find "$1" -depth -type d -exec rmdir {} + 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

# sandbox_cleanup: what an interrupted run leaves of its sandbox, removed
# once its processes have ended.
sandbox_scratch="" sandbox_pid=""
sandbox_cleanup() {
    local mountpoint dir options child
    # timeout passes the signal on; the sandbox's first process is then
    # killed, and every other one with it.
    if [ -n "$sandbox_pid" ]; then
        kill -TERM "$sandbox_pid" 2>/dev/null || true
        wait "$sandbox_pid" 2>/dev/null || true
    fi
    while IFS=$'\t' read -r mountpoint dir options; do
        for child in "$dir"/lslink-engines-*-"$$"; do
            [ ! -d "$child" ] || remove_cgroup "$child" || echo "cgroup $child could not be removed" >&2
        done
    done < <(own_cgroups)
    [ -z "$sandbox_scratch" ] || rm -rf "$sandbox_scratch"
}

# written_outside NAME SCRATCH: what the engine wrote to the overlays, that
# is, outside its scratch folder and /run, by folder (up to three levels).
written_outside() {
    local upper top
    for upper in "$2"/overlay/*/upper; do
        [ -d "$upper" ] || continue
        top=${upper%/upper}
        top=${top##*/}
        (cd "$upper" && find . -mindepth 1 ! -type d -printf "/$top/%P\n") | cut -d / -f 1-4 | LC_ALL=C sort -u
    done | while read -r path; do
        # The places an engine's script itself fills, listed in SCRATCH/set-up.
        if grep -qxF "$path" "$2/set-up" 2>/dev/null; then
            echo "# $1: its script's set-up outside the scratch folder: $path"
        else
            echo "# $1: wrote outside its scratch folder: $path"
        fi
    done
}

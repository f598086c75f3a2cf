#!/usr/bin/env bash
# Measures the peer lines of the report while pods are torn down and made
# again the way a container runtime makes them: the pair is created inside
# the pod's namespace and its host end is moved into the root, where it
# keeps its index when that index is free. PODS (default 10) pods churn for
# SECONDS (default 180) while the report runs again and again. Every host
# end is named hKgG and its pod end cKgG (pod K, generation G), so a peer
# line is right only when it names podK and the pod end of the same
# generation. Prints the counts and every wrong line. A measurement, not a
# test: it always exits 0 once it has run.
#
#   taskset -c 0,1 bash tests/soak/pod_churn.sh build/lslink [SECONDS] [PODS]
source "$(dirname "$0")/lib.sh" "$1"
export SOAK_SECONDS=${2:-180} PODS=${3:-10}

# shellcheck disable=SC2016 # the isolated shell expands it
isolated '
mkdir -p /run/netns
root=$$
# churn K: pod K made again and again; each generation deletes the last
# one'"'"'s pair first, so that its index is free at once.
churn() {
    local k=$1 gen=0
    while :; do
        gen=$((gen + 1))
        [ $gen = 1 ] || ip link del h${k}g$((gen - 1)) 2>/dev/null || true
        ip netns del pod$k 2>/dev/null || true
        ip netns add pod$k
        ip -n pod$k link add h${k}g$gen type veth peer name c${k}g$gen
        ip -n pod$k link set h${k}g$gen netns $root
    done >/dev/null 2>&1
}
churners=""
for k in $(seq $PODS); do
    churn $k &
    churners="$churners $!"
done
trap "kill $churners" EXIT
sleep 1

runs=0
end=$((SECONDS + SOAK_SECONDS))
: >/run/counts
while [ $SECONDS -lt $end ]; do
    runs=$((runs + 1))
    env -i PATH="$PATH" "$LSLINK" 2>&1 | awk -v run=$runs "
        /^h[0-9]+g[0-9]+ / { split(substr(\$1, 2), f, \"g\"); pod = \"pod\" f[1]; peer = \"c\" f[1] \"g\" f[2]; host = \$1; next }
        /^[^ ]/ { host = \"\"; next }
        host != \"\" && /^   Peer in namespace: / { found++; if (\$4 != pod || \$6 != peer) { wrong++; print \"run \" run \": \" host \" \" substr(\$0, 4) > \"/dev/stderr\" } }
        host != \"\" && /^   Peer not found/ { notfound++ }
        host != \"\" && /^   Veth interface/ { veths++ }
        /^Error/ { errors++ }
        END { print veths + 0, found + 0, notfound + 0, wrong + 0, errors + 0 }" >>/run/counts
done
awk -v runs=$runs -v seconds=$SOAK_SECONDS -v pods=$PODS "
    { v += \$1; f += \$2; n += \$3; w += \$4; e += \$5 }
    END { printf \"%d runs in %d s with %d pods churning: %d host veth blocks, %d peers found, %d not found, %d wrong peer lines, %d error lines\\n\", runs, seconds, pods, v, f, n, w, e }" /run/counts
'

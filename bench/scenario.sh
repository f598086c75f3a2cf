# One scenario of bench/run, inside its own namespaces: build it, then time
# and count the report and the iproute2 commands on it.
set -euo pipefail
scenario=$1
source "$(dirname "$0")/topology.sh"
build_scenario "$scenario"

declare -A command
command[lslink]='"$LSLINK" >/dev/null'
command[lslink-dynamic]='"$LSLINK_DYNAMIC" >/dev/null'
command[floor]='"$FLOOR" >/dev/null'
command[ip-link-addr]='{ ip -o link show; ip -o -4 addr show; } >/dev/null'
names=(lslink lslink-dynamic floor ip-link-addr)
if [ "$hosts" -gt 0 ]; then
    command[ip-netns-loop]='for ns in /run/netns/*; do ip -n "${ns##*/}" -o -d link show; done >/dev/null'
    names+=(ip-netns-loop)
fi

# Interleaved runs, so that a busy moment hits every command alike.
declare -A times
for run in $(seq 1 "$RUNS"); do
    for name in "${names[@]}"; do
        start=$EPOCHREALTIME
        eval "${command[$name]}"
        end=$EPOCHREALTIME
        times[$name]+="$(( (${end/./} - ${start/./}) )) "
    done
done
stat() { # median and minimum of microsecond values, printed in ms
    tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.2f %.2f", m / 1000, v[1] / 1000 }'
}
# The user-space instructions of bash running the command, by the counter
# that bench/run chose. perf stat succeeds also where the counter is missing
# (a virtual machine without a PMU), and then prints "<not supported>" in
# place of the count. valgrind's exp-bbv prints a total for each thread of
# each process it followed.
count_instructions() {
    case $COUNTER in
    perf)
        perf stat -x, -e instructions:u bash -c "$1" 2>&1 >/dev/null |
            awk -F, '/instructions/ && $1 ~ /^[0-9]+$/ { print $1 }' ;;
    valgrind)
        valgrind --tool=exp-bbv --instr-count-only=yes --bb-out-file=/dev/null --trace-children=yes \
            bash -c "$1" 2>&1 >/dev/null |
            awk '/# +Total instructions: [0-9]+$/ { sum += $NF; found = 1 } END { if (found) print sum }' ;;
    esac
}
instructions() {
    [ "$COUNTER" != none ] || { echo "n/a"; return; }
    local with without
    with=$(count_instructions "$1")
    without=$(count_instructions ':')
    [ -n "$with" ] && [ -n "$without" ] || { echo "n/a"; return; }
    awk -v a="$with" -v b="$without" 'BEGIN { printf "%.3f", (a - b) / 1e6 }'
}
rss() { /usr/bin/time -f %M "$1" 2>&1 >/dev/null | tail -n 1; }
declare -A binary=([lslink]=$LSLINK [lslink-dynamic]=$LSLINK_DYNAMIC [floor]=$FLOOR)

echo
echo "== $scenario: $links links, $hosts veths with their peers in named namespaces"
printf '%-15s %18s %10s %14s %9s %7s\n' command "median/min ms" ratio "instructions" "RSS KiB" ""
read -r base _ <<<"$(stat "${times[lslink]}")"
floor_instructions=$(instructions "${command[floor]}")
for name in "${names[@]}"; do
    read -r median minimum <<<"$(stat "${times[$name]}")"
    ratio=$(awk -v a="$median" -v b="$base" 'BEGIN { printf "%.2f", a / b }')
    rss_value=n/a
    [ -z "${binary[$name]:-}" ] || rss_value=$(rss "${binary[$name]}")
    printf '%-15s %9s/%-8s %10s %14s %9s\n' "$name" "$median" "$minimum" "$ratio" \
        "$(instructions "${command[$name]}")" "$rss_value"
done

# System calls: what the report made, against what its design requires.
# L links, H veths searched in named namespaces (the k-th host's peer sits in
# the k-th entry), E entries in the directory: visits V = H(H+1)/2, and for
# each peer confirmed in a named namespace (H) two namespace-id queries (one
# inside, one back in the starting namespace) and one request for the
# reported link. Every socket is bound, connected and drained
# (one recvmsg); each of the L address dumps sends its barrier on its own
# socket (one more sendto, and one more recvfrom for its answer); every
# listing reads each entry's status (newfstatat), and every entry visited is
# looked up (openat O_PATH), checked (fstatfs), opened through /proc/self/fd
# (openat, relative to one descriptor on it per search) and its lookup closed.
trace=/run/strace.txt
strace -c -o $trace "$LSLINK" >/dev/null
visits=$((hosts * (hosts + 1) / 2))
exchanges=$((1 + links + visits + 3 * hosts))
declare -A expected=(
    [openat]=$((1 + 2 * hosts + 2 * visits)) [socket]=$exchanges [bind]=$exchanges
    [connect]=$exchanges [recvmsg]=$exchanges
    [sendto]=$((exchanges + links)) [getsockname]=$exchanges [setns]=$((2 * visits))
    [close]=$((1 + exchanges + 2 * hosts + 2 * visits)) [getdents64]=$((2 * hosts))
    [newfstatat]=$((hosts * hosts)) [fstatfs]=$visits [ioctl]=1 [poll]=0
)
echo "user-space instructions of lslink over the floor's: $(awk -v a="$(instructions "${command[lslink]}")" -v b="$floor_instructions" 'BEGIN { if (a ~ /^-?[0-9.]+$/ && b ~ /^-?[0-9.]+$/ && b > 0) printf "%.2f", a / b; else print "n/a" }')"
echo "system calls of one run, counted by strace -c, against the design:"
awk 'NF >= 5 && $4 ~ /^[0-9]+$/ && $NF ~ /^[a-z_0-9]+$/ { print $NF, $4 }' $trace >/run/calls
for name in openat socket bind connect recvmsg sendto getsockname recvfrom close setns getdents64 newfstatat fstatfs ioctl poll write; do
    got=$(awk -v n=$name '$1 == n { print $2 }' /run/calls)
    got=${got:-0}
    want=${expected[$name]:-}
    case $name in
    recvfrom) note="at least $((exchanges + links)) (one per exchange and barrier; more when a dump spans datagrams)" ;;
    write) note="one per printed piece" ;;
    *) [ "$got" = "$want" ] && note="= $want" || note="expected $want" ;;
    esac
    printf '  %-12s %8s  %s\n' "$name" "$got" "$note"
done

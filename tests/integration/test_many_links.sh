# On a namespace with hundreds of links, the report says what iproute2 says
# about the same links and addresses.
source "$(dirname "$0")/lib.sh"
command -v jq >/dev/null || { echo "skipped: jq is not installed"; exit 77; }

cat >"$scratch/links.batch" <<BATCH
$(for i in $(seq 1 300); do
    printf 'link add e%d address 02:00:00:00:%02x:%02x mtu %d type ifb\n' "$i" $((i / 256)) $((i % 256)) $((1280 + i))
    [ $((i % 3)) -eq 0 ] && printf 'link set e%d up\n' "$i"
    [ $((i % 4)) -ne 1 ] && printf 'addr add 10.%d.%d.1/24 dev e%d\n' $((i / 200)) $((i % 200)) "$i"
    [ $((i % 5)) -eq 0 ] && printf 'addr add 10.%d.%d.2/24 dev e%d\n' $((i / 200)) $((i % 200)) "$i"
    [ $((i % 7)) -eq 0 ] && printf 'addr add 172.16.%d.1 peer 172.17.%d.1/24 dev e%d\n' $((i % 250)) $((i % 250)) "$i"
    [ $((i % 6)) -eq 0 ] && printf 'addr add 2001:db8:%x::1/64 dev e%d nodad\n' "$i" "$i"
done)
link set lo up
BATCH
export batch="$scratch/links.batch"

# What the report must print, rebuilt from what iproute2 says.
from_iproute2() {
    ip -batch "$batch"
    ip -j -4 addr show >/run/addresses
    ip -j link show | jq -r --slurpfile addresses /run/addresses -f "$library/report_from_ip.jq"
}
isolated "$(declare -f); from_iproute2" >"$scratch/from-ip"
lines=$(wc -l <"$scratch/from-ip")
[ "$lines" -gt 900 ] || { echo "the scenario was not built ($lines lines)"; exit 1; }
many_links() {
    ip -batch "$batch"
    report
}
expect_file "300 links: the report matches iproute2" "$scratch/from-ip" many_links

finish

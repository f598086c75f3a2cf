# Prints, for every veth of the namespace it runs in, the peer line that the
# report must print, as "NAME<TAB>LINE". The truth comes from iproute2
# (ip -d -j link: the peer's index and the netnsid of its namespace) and the
# namespace ids of the entries under /var/run/netns/, not from the report.
set -eu
ids=$(ip -j netns list-id)
# Each veth's name, its local peer's ("-": none), its peer's index and the
# entry of the namespace that holds it ("-": none).
ip -d -j link |
    jq -r --argjson ids "${ids:-[]}" '
        ($ids | map(select(.name != null) | {key: (.nsid | tostring), value: .name}) | from_entries) as $entries
        | .[] | select(.linkinfo.info_kind == "veth")
        | [.ifname, (.link // "-"), (.link_index // 0), ($entries[(.link_netnsid // -1) | tostring] // "-")]
        | @tsv' |
    while IFS=$'\t' read -r name local index entry; do
        if [ "$local" != - ]; then
            printf '%s\tLikely peer: %s\n' "$name" "$local"
            continue
        fi
        if [ "$entry" = - ]; then
            printf '%s\tPeer not found — may be deleted or hidden\n' "$name"
            continue
        fi
        peer=$(ip -n "$entry" -j link | jq -r --argjson i "$index" '.[] | select(.ifindex == $i) | .ifname')
        printf '%s\tPeer in namespace: %s as %s\n' "$name" "$entry" "$peer"
    done

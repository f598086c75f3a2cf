# Prints, for every veth of the namespace it runs in, the peer line that the
# report must print, as "NAME<TAB>LINE". The truth comes from iproute2
# (ip -d -j link: the peer's index and the netnsid of its namespace) and the
# namespace ids of the entries under /var/run/netns/, not from the report.
set -eu
ids=$(ip -j netns list-id)
ip -d -j link |
    jq -r '.[] | select(.linkinfo.info_kind == "veth")
           | [.ifname, (.link // "-"), (.link_index // 0), (.link_netnsid // -1)] | @tsv' |
    while IFS=$'\t' read -r name local index nsid; do
        if [ "$local" != - ]; then
            printf '%s\tLikely peer: %s\n' "$name" "$local"
            continue
        fi
        entry=$(jq -r --argjson id "$nsid" '.[] | select(.nsid == $id and .name != null) | .name' <<<"$ids")
        if [ "$nsid" -lt 0 ] || [ -z "$entry" ]; then
            printf '%s\tPeer not found — may be deleted or hidden\n' "$name"
            continue
        fi
        peer=$(ip -n "$entry" -j link | jq -r --argjson i "$index" '.[] | select(.ifindex == $i) | .ifname')
        printf '%s\tPeer in namespace: %s as %s\n' "$name" "$entry" "$peer"
    done

#!/usr/bin/env bash
# Prints, for every veth of the network namespace it runs in, what the report
# must print after "Veth interface", as "NAME<TAB>LINE[|LINE]". It asks the
# kernel, through iproute2, and never the report: each veth's own record says
# where the other end is (the peer's name when it is local; otherwise its
# index, and the id under which this namespace knows the other end's
# namespace); each entry under /var/run/netns/ has the id of its namespace;
# and that namespace's list of links names the link at the index. Where
# several entries hold one namespace, the first in byte order is the one to
# print (jq orders strings by code point, which is UTF-8's byte order).
set -euo pipefail
links=$(ip -d -j link)
# Read after the links: the kernel gives a namespace its id when it first
# reports a link whose other end is there.
scan=ok
if ls -A /var/run/netns >/dev/null 2>&1; then list=$(ip -j netns list 2>/dev/null); else scan=failed; fi
list=${list:-[]}
chosen='map(select(.id != null)) | group_by(.id) | map(min_by(.name | explode))'
{
    printf '%s\n%s\n' "$links" "$list"
    jq -r "$chosen | .[].name" <<<"$list" | while IFS= read -r entry; do ip -n "$entry" -j link; done
} | jq -rn --arg scan $scan --arg notfound 'Peer not found — may be deleted or hidden' "
    input as \$links | input as \$list | (\$list | $chosen) as \$chosen |
    ([range(\$chosen | length) | input]) as \$inside |
    (reduce range(\$chosen | length) as \$k ({};
        .[\$chosen[\$k].id | tostring] = {name: \$chosen[\$k].name, links: \$inside[\$k]})) as \$by_id |
    \$links[] | select(.linkinfo.info_kind == \"veth\") |
    .ifname + \"\t\" + (
        if .link_netnsid == null and .link != null then \"Likely peer: \" + .link
        elif .link_netnsid != null and \$by_id[.link_netnsid | tostring] != null then
            \$by_id[.link_netnsid | tostring] as \$entry | .link_index as \$index |
            \"Peer in namespace: \" + \$entry.name + \" as \" + (\$entry.links[] | select(.ifindex == \$index) | .ifname)
        elif \$scan == \"failed\" then \"Could not scan netns dir|\" + \$notfound
        else \$notfound end)"

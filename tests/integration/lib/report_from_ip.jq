# Reads `ip -j link show`, with `ip -j -4 addr show` slurped as $addresses,
# and prints the report they imply, one line each: every link's header (no
# hardware address when it is all zeros, UP when the link is up), its IPv4
# addresses in the kernel's order (a point-to-point one as a host address),
# then an empty line.
(reduce $addresses[0][] as $link ({};
    .[$link.ifindex | tostring] =
        [$link.addr_info[] | .local + "/" + (if .address then "32" else .prefixlen | tostring end)]))
    as $by_index
| .[]
| "\(.ifname)  \(if .address == "00:00:00:00:00:00" then "" else .address end) \(.mtu) \(if any(.flags[]; . == "UP") then "UP" else "DOWN" end)",
  (($by_index[.ifindex | tostring] // [])[] | "   " + .),
  ""

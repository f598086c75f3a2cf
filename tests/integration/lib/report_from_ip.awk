# Reads `ip -o link show` and prints the report it implies, with the
# address lines from the file named by the variable addrs (sorted output of
# addresses_by_link.awk).
BEGIN { while ((getline line < addrs) > 0) { split(line, f, " "); list[f[1]] = list[f[1]] "   " f[3] "\n" } }
{
    idx = $1; sub(/:$/, "", idx); name = $2; sub(/:$/, "", name)
    up = ($3 ~ /[<,]UP[,>]/) ? "UP" : "DOWN"
    for (i = 1; i <= NF; i++) { if ($i == "mtu") mtu = $(i + 1); if ($i ~ /^link\//) hw = $(i + 1) }
    if (hw == "00:00:00:00:00:00") hw = ""
    printf "%s  %s %s %s\n%s\n", name, hw, mtu, up, list[idx]
}

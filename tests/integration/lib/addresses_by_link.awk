# Reads `ip -o -4 addr show` and prints "INDEX N ADDRESS" for the N-th
# address of each link, a point-to-point address as a host address.
{ sub(/:$/, "", $1); a = $4; if ($5 == "peer") a = a "/32"; n[$1]++; addr[$1, n[$1]] = a }
END { for (k in n) for (j = 1; j <= n[k]; j++) print k, j, addr[k, j] }

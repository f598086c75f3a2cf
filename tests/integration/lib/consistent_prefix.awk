# Reads the report of a run that may have run out of memory; exits 0 when it
# is the whole report (the file named by the variable whole) cut short, in
# which a listing that found no memory left is missing: a link's address
# lines (all of them), a remote peer (shown as not found), or every block
# (the one line of a failed link listing). cut=1 says that the last line has
# no newline: the run ended inside that line, which must begin that line.
BEGIN {
    while ((getline line < whole) > 0) w[++n] = line
    notfound = "   Peer not found \342\200\224 may be deleted or hidden"
}
{ a[++m] = $0 }
function address(i) { return w[i] ~ /^   ([0-9]|<nil>)/ }
function same(j, i) { return a[j] == w[i] || (j == m && cut && index(w[i], a[j]) == 1) }
END {
    if (m == 0 || (m == 1 && !cut && a[1] == "Error listing links: cannot allocate memory")) exit 0
    i = 1
    for (j = 1; j <= m; ) {
        if (i > n) exit 1
        if (address(i) && !address(i - 1)) {
            for (k = i; address(k); k++) {}
            # The listing gave all of the link's lines, or none.
            if (!same(j, i)) { i = k; continue }
            for (; i < k && j <= m; i++ && j++)
                if (!same(j, i)) exit 1
            continue
        }
        if (same(j, i) || (w[i] ~ /^   Peer in namespace: / && a[j] == notfound)) { i++; j++; continue }
        exit 1
    }
    exit 0
}

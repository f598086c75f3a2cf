# Judges the report of a run that may have run out of memory against the
# whole report (the file named by the variable whole). cut=1 says that the
# output's last line has no newline. Prints one line: the verdict, then how
# many remote peers came out as not found and how many links lost their
# address lines (a listing that found no memory left), e.g. "degraded 1 0".
#
# Verdicts:
#   whole          the whole report
#   degraded       every block ends with its empty line, with listings left
#                  out: a link's address lines (all of them), a remote peer
#                  (shown as not found, after "Could not scan netns dir" when
#                  the directory listing failed)
#   linkfail       only the line of a failed link listing
#   error          ends with the line that says the report was cut short,
#                  after a consistent prefix (the line before it may be one
#                  finished early)
#   error-in-veth  the same, directly after "Veth interface": a veth block
#                  without its peer line
#   cut-in-veth    ends, without a word, right after "Veth interface"
#   cut            ends, without a word, inside a block or inside a line
#   cut-at-block   ends, without a word, after a block, before the last one
#   empty          prints nothing
#   inconsistent   a line that the whole report does not have there
BEGIN {
    while ((getline line < whole) > 0) w[++n] = line
    notfound = "   Peer not found \342\200\224 may be deleted or hidden"
    cutline = "Error completing report: cannot allocate memory"
    veth = "   Veth interface"
    noscan = "   Could not scan netns dir"
}
{ a[++m] = $0 }
function address(i) { return i >= 1 && i <= n && w[i] ~ /^   ([0-9]|<nil>)/ }
# A line of the output stands for the whole report's line: equal, or its
# beginning when the line is the last one and was cut (or finished early).
function same(j, i) { return a[j] == w[i] || (j == last && partial && index(w[i], a[j]) == 1) }
END {
    if (m == 1 && !cut && a[1] == "Error listing links: cannot allocate memory") { print "linkfail 0 0"; exit }
    ended = m >= 1 && !cut && a[m] == cutline
    last = ended ? m - 1 : m
    partial = ended || cut
    i = 1
    for (j = 1; j <= last; ) {
        if (i > n) { print "inconsistent"; exit }
        if (address(i) && !address(i - 1)) {
            for (k = i; address(k); k++) {}
            # The listing gave all of the link's lines, or none.
            if (!same(j, i)) { i = k; noaddr++; continue }
            for (; i < k && j <= last; i++ && j++)
                if (!same(j, i)) { print "inconsistent"; exit }
            continue
        }
        if (same(j, i)) { i++; j++; continue }
        if (w[i] ~ /^   Peer in namespace: / && a[j] == notfound) { notfound++; i++; j++; continue }
        # The directory listing found no memory.
        if (w[i] ~ /^   Peer in namespace: / && a[j] == noscan && a[j + 1] == notfound) {
            notfound++; i++; j += 2; continue
        }
        print "inconsistent"; exit
    }
    if (ended) verdict = last >= 1 && a[last] == veth ? "error-in-veth" : "error"
    else if (m == 0) verdict = "empty"
    else if (cut || a[m] != "") verdict = a[m] == veth && !cut ? "cut-in-veth" : "cut"
    else if (i <= n) verdict = "cut-at-block"
    else if (notfound + noaddr == 0) verdict = "whole"
    else verdict = "degraded"
    print verdict, notfound + 0, noaddr + 0
}

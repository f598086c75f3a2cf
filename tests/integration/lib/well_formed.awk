# Reads a report; exits 0 when it is well formed (header lines, address
# lines, veth lines and empty lines in their places), 1 otherwise.
BEGIN { state = "between" }
state == "between" {
    if ($0 ~ /^[^ ]+  ([0-9a-f][0-9a-f](:[0-9a-f][0-9a-f])*)? [0-9]+ (UP|DOWN)$/) { state = "block"; next }
    bad = 1; exit
}
state == "block" {
    if ($0 == "") { state = "between"; next }
    if ($0 ~ /^   [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+\/[0-9]+$/) next
    if ($0 == "   Veth interface" || $0 == "   Could not scan netns dir") next
    if ($0 == "   Peer not found \342\200\224 may be deleted or hidden") next
    if ($0 ~ /^   Likely peer: [^ ]+$/ || $0 ~ /^   Peer in namespace: [^ ]+ as [^ ]+$/) next
    bad = 1; exit
}
END { exit bad || state != "between" }

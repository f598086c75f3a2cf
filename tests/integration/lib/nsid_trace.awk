# Reads a trace of socket, sendto, setns and close (strace -e
# trace=socket,sendto,setns,close, with the entry descriptors named by the
# openat lines: an entry's lookup, by path or relative to the directory, and
# the handle reopened from it through /proc/self/fd) and checks the
# namespace-id queries. Inside an entered namespace, each is made after that
# namespace's link dump, on a socket opened after the dump's. Back in the
# starting namespace, one is made for the namespace just left, through its
# handle (where strace decodes the request), before the request for the
# reported link and before that handle is closed. Prints what is wrong, then
# the queries per entry, inside and back in the start ("c=1+1").
/^openat\(/ && /= [0-9]+$/ {
    at = $0; sub(/^openat\(/, "", at); sub(/,.*/, "", at)
    path = $0; sub(/^[^"]*"/, "", path); sub(/".*/, "", path)
    if (at == "AT_FDCWD" && path == "/var/run/netns/") dirs[$NF] = 1
    else if (at == "AT_FDCWD" && path == "/proc/self/fd") fds[$NF] = 1
    else if (at == "AT_FDCWD" && path ~ /^\/var\/run\/netns\/./) entry[$NF] = substr(path, 16)
    else if (at in dirs) entry[$NF] = path
    else if (at == "AT_FDCWD" && path ~ /^\/proc\/self\/fd\/[0-9]+$/) entry[$NF] = entry[substr(path, 15)]
    else if (at in fds) entry[$NF] = entry[path]
}
/^close\(/ { fd = $1; sub(/close\(/, "", fd); sub(/\)/, "", fd); delete dirs[fd]; delete fds[fd] }
/^openat\(/ && /ns\/net"/ && /= [0-9]+$/ { orig = $NF }
/^socket\(/ && /= [0-9]+$/ { opened[$NF] = ++sockets }
/^close\(/ && /= 0$/ {
    fd = $1; sub(/close\(/, "", fd); sub(/\)/, "", fd)
    if (fd == leftFd) leftFd = ""
}
/^setns\(/ && /= 0$/ {
    fd = $1; sub(/setns\(/, "", fd); sub(/,/, "", fd)
    if (fd == orig) { left = inside; inside = ""; confirmed = 0 }
    else { inside = entry[fd]; leftFd = fd; dumped = 0; order = order " " inside; queries[inside] += 0 }
}
/^sendto\(/ && /nlmsg_type=(RTM_GETLINK|0x12)[ ,]/ {
    fd = $1; sub(/sendto\(/, "", fd); sub(/,/, "", fd)
    if (inside != "") dumped = opened[fd]
    else if (left != "") confirmed = 1
}
/^sendto\(/ && /nlmsg_type=(RTM_GETNSID|0x5a)[ ,]/ {
    fd = $1; sub(/sendto\(/, "", fd); sub(/,/, "", fd)
    if (inside == "") {
        if (left == "") print "namespace id asked before any namespace was entered"
        else if (confirmed) print "namespace id of " left " asked after the request for the link"
        else if (leftFd == "") print "namespace id of " left " asked after its handle was closed"
        else if (match($0, /NETNSA_FD\}, [0-9]+\]/)) {
            asked = substr($0, RSTART, RLENGTH); sub(/.*, /, "", asked); sub(/\]/, "", asked)
            if (asked != leftFd) print "namespace id of descriptor " asked " asked, not of " left
        }
        back[left]++
        next
    }
    if (!dumped) print "namespace id asked in " inside " before its link dump"
    else if (opened[fd] <= dumped) print "namespace id asked in " inside " on the dump's socket"
    queries[inside]++
}
END {
    n = split(order, visited, " ")
    line = "namespace id queries:"
    for (i = 1; i <= n; i++) {
        line = line " " visited[i] "=" queries[visited[i]]
        if (back[visited[i]]) line = line "+" back[visited[i]]
    }
    print line
}

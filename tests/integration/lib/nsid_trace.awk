# Reads a trace of socket, sendto, setns and close (strace -e
# trace=socket,sendto,setns,close, with the entry descriptors named by the
# openat lines: an entry's lookup, by path or relative to the directory, and
# the handle reopened from it through /proc/self/fd) and checks the
# namespace-id queries: each is made inside an entered namespace, after that
# namespace's link dump, on a socket opened after the dump's. Prints what is
# wrong, then the queries per entry.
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
/^setns\(/ && /= 0$/ {
    fd = $1; sub(/setns\(/, "", fd); sub(/,/, "", fd)
    if (fd == orig) { inside = "" }
    else { inside = entry[fd]; dumped = 0; order = order " " inside; queries[inside] += 0 }
}
/^sendto\(/ && /nlmsg_type=(RTM_GETLINK|0x12)[ ,]/ {
    fd = $1; sub(/sendto\(/, "", fd); sub(/,/, "", fd)
    if (inside != "") dumped = opened[fd]
}
/^sendto\(/ && /nlmsg_type=(RTM_GETNSID|0x5a)[ ,]/ {
    fd = $1; sub(/sendto\(/, "", fd); sub(/,/, "", fd)
    if (inside == "") print "namespace id asked outside an entered namespace"
    else if (!dumped) print "namespace id asked in " inside " before its link dump"
    else if (opened[fd] <= dumped) print "namespace id asked in " inside " on the dump's socket"
    queries[inside]++
}
END {
    n = split(order, visited, " ")
    line = "namespace id queries:"
    for (i = 1; i <= n; i++) line = line " " visited[i] "=" queries[visited[i]]
    print line
}

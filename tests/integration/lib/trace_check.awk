# Reads a trace of openat, socket, setns and close, and sendto for the
# sequence numbers (strace -o FILE -e trace=openat,socket,setns,close[,sendto])
# and prints what is wrong with it: an enter without its restore, an entry
# opened or entered while the handle of the one entered before is still open
# (it may stay open past the restore, for the namespace id asked back in the
# starting namespace), a setns for another kind of namespace, requests out
# of sequence, descriptors left open, an entry's lookup descriptor (O_PATH)
# still open when its namespace is entered. An entry is opened by its path
# or relative to the directory's descriptor; its handle is the reopen of its
# lookup through /proc/self/fd (/proc/self/fd/N, or N relative to a
# descriptor on /proc/self/fd). A close(2) that finds no descriptor (EBADF)
# closed one twice, and may have closed another's: that is wrong too. Then
# the entries under /var/run/netns/ that were looked up and how many
# namespaces were entered.
/^openat\(/ && /= [0-9]+$/ {
    fd = $0; sub(/.*= /, "", fd); sub(/ .*/, "", fd); open[fd] = 1
    at = $0; sub(/^openat\(/, "", at); sub(/,.*/, "", at)
    path = $0; sub(/^[^"]*"/, "", path); sub(/".*/, "", path)
    if ($0 ~ /ns\/net"/) orig = fd
    name = ""
    if (at == "AT_FDCWD" && path == "/var/run/netns/") dirs[fd] = 1
    else if (at == "AT_FDCWD" && path == "/proc/self/fd") fds[fd] = 1
    else if (at == "AT_FDCWD" && path ~ /^\/var\/run\/netns\/./) name = substr(path, 16)
    else if (at in dirs) name = path
    if (name != "") {
        if (inside != "") print "opened an entry while inside another namespace: " $0
        if (handleOf != "") print "opened an entry with the handle of " handleOf " open: " $0
        entry[fd] = name; opened = opened " " name
        if ($0 ~ /O_PATH/) lookup[fd] = 1
    }
    if (at == "AT_FDCWD" && path ~ /^\/proc\/self\/fd\/[0-9]+$/) entry[fd] = entry[substr(path, 15)]
    else if (at in fds) entry[fd] = entry[path]
}
/^socket\(/ && /= [0-9]+$/ { open[$NF] = 1 }
/^close\(/ && /= -1 EBADF / { print "closed a descriptor that was not open: " $0 }
/^close\(/ && /= 0$/ {
    fd = $1; sub(/close\(/, "", fd); sub(/\)/, "", fd); delete open[fd]; delete lookup[fd]
    delete dirs[fd]; delete fds[fd]
    if (fd == handleFd) handleOf = handleFd = ""
}
/^setns\(/ && !/CLONE_NEWNET/ { print "setns without CLONE_NEWNET: " $0 }
/^setns\(/ && /= 0$/ {
    fd = $1; sub(/setns\(/, "", fd); sub(/,/, "", fd)
    if (fd == orig) {
        if (inside == "") print "restored without having left"
        inside = ""
    }
    else {
        if (inside != "") print "entered " entry[fd] " from inside " inside
        for (l in lookup) print "entered " entry[fd] " with the lookup of " entry[l] " open"
        if (handleOf != "") print "entered " entry[fd] " with the handle of " handleOf " open"
        inside = handleOf = entry[fd]; handleFd = fd; entered++
    }
}
/^sendto\(/ && /nlmsg_seq=/ {
    seq = $0; sub(/.*nlmsg_seq=/, "", seq); sub(/[^0-9].*/, "", seq)
    if (seq != lastSeq + 1) print "request " seq " after request " lastSeq
    lastSeq = seq
}
END {
    if (inside != "") print "still inside " inside
    for (fd in open) if (fd > 2) print "descriptor " fd " left open"
    print "entries opened:" opened
    print "namespaces entered: " entered
}

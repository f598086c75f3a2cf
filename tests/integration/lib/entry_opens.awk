# Reads a trace of openat and close (strace -e trace=openat,close,...) and
# prints, in order, each open of an entry of /var/run/netns/: "looked up
# NAME" for an O_PATH open, which opens no file, "opened NAME" for any other
# open of the entry itself, and "reopened NAME" for a handle opened through
# /proc/self/fd from the entry's lookup; " failed" follows a call that
# failed. An entry is opened by its path or by its name relative to a
# descriptor on the directory, a reopen by /proc/self/fd/N or by N relative
# to a descriptor on /proc/self/fd. A close(2) that found no descriptor
# (EBADF), one closed twice, is printed as it comes.
/^close\(/ && /= -1 EBADF / { print "closed a descriptor that was not open: " $0 }
/^close\(/ {
    fd = $1; sub(/close\(/, "", fd); sub(/\)/, "", fd)
    delete dirs[fd]; delete fds[fd]; delete entry[fd]
}
/^openat\(/ {
    fd = $NF
    if (fd !~ /^[0-9]+$/) fd = ""
    at = $0; sub(/^openat\(/, "", at); sub(/,.*/, "", at)
    path = $0; sub(/^[^"]*"/, "", path); sub(/".*/, "", path)
    failed = fd == "" ? " failed" : ""
    if (at == "AT_FDCWD" && path == "/var/run/netns/") { if (fd != "") dirs[fd] = 1; next }
    if (at == "AT_FDCWD" && path == "/proc/self/fd") { if (fd != "") fds[fd] = 1; next }
    name = ""; from = ""
    if (at == "AT_FDCWD" && path ~ /^\/var\/run\/netns\/./) name = substr(path, 16)
    else if (at in dirs) name = path
    else if (at == "AT_FDCWD" && path ~ /^\/proc\/self\/fd\/[0-9]+$/) from = substr(path, 15)
    else if (at in fds) from = path
    if (name != "") {
        print ($0 ~ /O_PATH/ ? "looked up " : "opened ") name failed
        if (fd != "") entry[fd] = name
    } else if (from != "") {
        print "reopened " entry[from] failed
    }
}

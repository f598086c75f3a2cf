# Reads a report and prints, for every veth, "NAME<TAB>LINE" with the line
# that says where its peer is.
/^[^ ]/ { name = $1 }
/^   (Likely peer:|Peer in namespace:|Peer not found)/ { print name "\t" substr($0, 4) }

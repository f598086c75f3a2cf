# Where the report finds the other end of each veth pair: in the starting
# namespace, in a named namespace under /var/run/netns/, or nowhere. Each
# case is a function, run in a fresh namespace of its own.
source "$(dirname "$0")/lib.sh"

# want BLOCK...: the expected report, lo first; each block is written
# "NAME MAC STATE [LINE...]" (MTU 1500) and its lines are separated by "|".
want() {
    want=$'lo   65536 DOWN\n\n'
    local spec name mac state line
    for spec in "$@"; do
        IFS='|' read -r -a lines <<<"$spec"
        read -r name mac state <<<"${lines[0]}"
        want+="$name  $mac 1500 $state"$'\n'
        for line in "${lines[@]:1}"; do want+="   $line"$'\n'; done
        want+=$'\n'
    done
}
veth='Veth interface'
notfound='Peer not found — may be deleted or hidden'
export m0=02:00:00:00:00:10 m1=02:00:00:00:00:11 m2=02:00:00:00:00:12

# index LINK [NAMESPACE]: the link's interface index.
index() { ip ${2:+-n "$2"} -o link show "$1" | cut -d: -f1; }

# h0 in the starting namespace, its peer eth0 in the named namespace "web".
remote_pair() {
    ip netns add web
    ip link add h0 address $m0 type veth peer name eth0 address $m1 netns web
}
# h0's peer p0 in a namespace that only a process of ours holds.
held_pair() {
    unshare --net sleep 300 &
    holder=$!
    at_exit "kill $holder; wait $holder || true"
    until_true 10 in_other_namespace $holder net
    ip link add h0 address $m0 type veth peer name p0 address $m1 netns $holder
}

both_local() {
    ip link add va address $m0 type veth peer name vb address $m1
    report
}
want "vb $m1 DOWN|$veth|Likely peer: va" "va $m0 DOWN|$veth|Likely peer: vb"
expect "both ends local, the peer earlier and later in the list" "$want" both_local

same_index() {
    remote_pair
    [ "$(index eth0 web)" = "$(index h0)" ]
    report
}
want "h0 $m0 DOWN|$veth|Peer in namespace: web as eth0"
expect "peer in a named namespace, at the same index as the reported link" "$want" same_index

stacked_macvlan() {
    remote_pair
    ip link add mv link h0 address $m2 type macvlan
    report
}
want "h0 $m0 DOWN|$veth|Peer in namespace: web as eth0" "mv $m2 DOWN"
expect "a macvlan stacked on the veth is never its peer" "$want" stacked_macvlan

# Two entries for one namespace, as when a runtime bind-mounts a
# container's namespace under a second name.
two_entries() {
    ip netns add alpha
    touch /run/netns/Zeta
    mount --bind /run/netns/alpha /run/netns/Zeta
    ip link add h0 address $m0 type veth peer name eth0 address $m1 netns alpha
    report
}
want "h0 $m0 DOWN|$veth|Peer in namespace: Zeta as eth0"
expect "two entries that both hold the peer: the first in byte order wins, upper case first" \
    "$want" two_entries

# entries_in_byte_order FIRST SECOND: SECOND made as a second entry for
# FIRST's namespace. "z" (0x7a) sorts before "é" (0xc3 0xa9) as unsigned
# bytes, whichever of the two the directory lists first.
entries_in_byte_order() {
    ip netns add "$1"
    touch "/run/netns/$2"
    mount --bind "/run/netns/$1" "/run/netns/$2"
    ip link add h0 address $m0 type veth peer name eth0 address $m1 netns "$1"
    report
}
want "h0 $m0 DOWN|$veth|Peer in namespace: z as eth0"
expect "entries in unsigned byte order: z before é, z created first" "$want" "entries_in_byte_order z é"
expect "entries in unsigned byte order: z before é, é created first" "$want" "entries_in_byte_order é z"

no_entry() {
    held_pair
    ip netns add other
    report
}
want "h0 $m0 DOWN|$veth|$notfound"
expect "peer in a namespace without an entry" "$want" no_entry

symbolic_link_entry() {
    held_pair
    ln -s /proc/$holder/ns/net /run/netns/box
    report
}
want "h0 $m0 DOWN|$veth|Peer in namespace: box as p0"
expect "a symbolic link to a process's namespace file makes its namespace visible" \
    "$want" symbolic_link_entry

no_directory() {
    held_pair
    rmdir /run/netns
    report
}
want "h0 $m0 DOWN|$veth|Could not scan netns dir|$notfound"
expect "/var/run/netns/ missing" "$want" no_directory

empty_directory() {
    held_pair
    report
}
want "h0 $m0 DOWN|$veth|$notfound"
expect "/var/run/netns/ empty" "$want" empty_directory

directory_is_a_file() {
    held_pair
    rmdir /run/netns
    touch /run/netns
    report
}
want "h0 $m0 DOWN|$veth|Could not scan netns dir|$notfound"
expect "/var/run/netns/ is a file" "$want" directory_is_a_file

other_entries_first() {
    remote_pair
    touch /run/netns/a-file
    mkdir /run/netns/b-dir
    ln -s /nowhere /run/netns/c-dangling
    report
}
want "h0 $m0 DOWN|$veth|Peer in namespace: web as eth0"
expect "a regular file, a directory and a dangling link before the real entry" \
    "$want" other_entries_first

no_privilege() {
    remote_pair
    ip link add vb address 02:00:00:00:00:13 type veth peer name va address $m2
    env -i PATH="$PATH" setpriv --inh-caps=-sys_admin --bounding-set=-sys_admin "$LSLINK"
}
want "h0 $m0 DOWN|$veth|$notfound" "va $m2 DOWN|$veth|Likely peer: vb" \
    "vb 02:00:00:00:00:13 DOWN|$veth|Likely peer: va"
expect "no privilege to enter namespaces: not found, and the report goes on" "$want" no_privilege

# w3 in web has e1's index, and an address of its own.
back_in_the_start() {
    remote_pair
    ip -n web link add w3 type ifb
    ip -n web addr add 10.99.0.1/24 dev w3
    ip link add e1 address $m2 type ifb
    ip addr add 10.0.0.1/24 dev e1
    [ "$(index w3 web)" = "$(index e1)" ]
    report
}
want "h0 $m0 DOWN|$veth|Peer in namespace: web as eth0" "e1 $m2 DOWN|10.0.0.1/24"
expect "the next link is reported with the starting namespace's addresses" \
    "$want" back_in_the_start

several_remote_peers() {
    remote_pair
    ip netns add xdb
    ip -n xdb link add pad type ifb
    ip link add h1 address $m2 type veth peer name eth9 netns xdb
    report
}
want "h0 $m0 DOWN|$veth|Peer in namespace: web as eth0" \
    "h1 $m2 DOWN|$veth|Peer in namespace: xdb as eth9"
expect "several remote peers, each found again from the start" "$want" several_remote_peers

# entry_names REPORT...: a namespace and a peer whose names hold "%"
# directives and escape sequences, then the report as given.
entry_names() {
    ip netns add $'n%s%d\e[2J'
    ip link add h0 address $m0 type veth peer name $'p\e]0;x\a' address $m1 netns $'n%s%d\e[2J'
    "$@"
}
want "h0 $m0 DOWN|$veth|"$'Peer in namespace: n%s%d\e[2J as p\e]0;x\a'
expect "entry and peer names into a pipe: their bytes" "$want" "entry_names report"
want "h0 $m0 DOWN|$veth|Peer in namespace: n%s%d?[2J as p?]0;x?"
expect "entry and peer names on a terminal: control bytes as ?" \
    "$want" "entry_names report_on_pty TERM=dumb"

# steering_names REPORT...: names with bytes a terminal would act on: a lone
# 0x9b (CSI to an 8-bit terminal), U+202E (right-to-left override) and an
# OSC sequence.
steering_names() {
    ip netns add $'n\e]0;x\a'
    ip link add $'v\x9b2J' address $m0 type veth peer name $'r\xe2\x80\xae1' address $m1 \
        netns $'n\e]0;x\a'
    "$@"
}
without_sgr() { "$@" | sed 's/\x1b\[[0-9;]*m//g'; }
steered="lo   65536 DOWN

v?2J  $m0 1500 DOWN
   $veth
   Peer in namespace: n?]0;x? as r?1

"
expect "names that would steer a terminal, on a terminal: ? for each" \
    "$steered" "steering_names report_on_pty TERM=dumb"
expect "the same names with colour forced into a pipe, as for less -R: ? for each" \
    "$steered" "steering_names without_sgr report CLICOLOR_FORCE=1"
want "v"$'\x9b'"2J $m0 DOWN|$veth|"$'Peer in namespace: n\e]0;x\a as r\xe2\x80\xae1'
expect "the same names into a pipe: their bytes" "$want" "steering_names report"

styled_on_terminal() {
    remote_pair
    report_on_pty TERM=xterm-256color
}
expect "the veth lines styled on a terminal" \
    "$(sgr '1;38;5;63' lo) $(sgr 2 ' ')$(sgr 2 ' 65536') $(sgr '38;5;196' DOWN)

$(sgr '1;38;5;63' h0) $(sgr 2 " $m0")$(sgr 2 ' 1500') $(sgr '38;5;196' DOWN)
   $(sgr '38;5;33' "$veth")
   $(sgr '38;5;33' 'Peer in namespace:') web as eth0

" styled_on_terminal

finish

# The benchmark scenarios. build_scenario NAME builds one in the caller's own
# network namespace and private mount namespace, on a fresh tmpfs at /run,
# and sets links (the links of the starting namespace) and hosts (the veths
# whose peers sit in named namespaces, the k-th in the k-th entry):
#   small     lo up, three links with addresses, one local veth pair
#   links1k   1000 links with one IPv4 address each
#   hosts250  250 named namespaces, each holding the far end of a veth whose
#             near end, with an address, is in the starting namespace
#   mixed     500 links with addresses and 100 such namespaces

# Named namespaces holding far ends: hosts N ADDRESS-PREFIX. An ifb link is
# made first so that no veth in the starting namespace has index 2, the
# index every far end gets in its fresh namespace.
hosts() {
    echo "link add pad0 type ifb"
    for i in $(seq 1 "$1"); do
        printf 'netns add ns%03d\n' "$i"
        printf 'link add h%d type veth peer name eth0 netns ns%03d\n' "$i" "$i"
        printf 'addr add %s.%d.%d/16 dev h%d\n' "$2" $((i / 250)) $((i % 250 + 1)) "$i"
        printf 'link set h%d up\n' "$i"
    done
}
links() { # links N: ifb links with one address each
    for i in $(seq 1 "$1"); do
        printf 'link add l%d type ifb\naddr add 10.%d.%d.1/24 dev l%d\n' "$i" $((i / 250)) $((i % 250)) "$i"
    done
}
build_scenario() {
    local batch=/run/scenario.batch
    mount -t tmpfs tmpfs /run
    mkdir -p /run/netns
    case $1 in
    small)
        { echo "link set lo up"
          for i in 1 2 3; do printf 'link add s%d type ifb\nlink set s%d up\naddr add 192.168.%d.1/24 dev s%d\n' "$i" "$i" "$i" "$i"; done
          echo "link add va type veth peer name vb"; } >$batch
        links=6 hosts=0 ;;
    links1k) { echo "link set lo up"; links 1000; } >$batch; links=1001 hosts=0 ;;
    hosts250) { echo "link set lo up"; hosts 250 10.200; } >$batch; links=252 hosts=250 ;;
    mixed) { echo "link set lo up"; links 500; hosts 100 10.200; } >$batch; links=602 hosts=100 ;;
    *) echo "unknown scenario $1" >&2; return 2 ;;
    esac
    ip -batch $batch
}

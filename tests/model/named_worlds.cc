#include "named_worlds.h"

#include "run.h"

namespace model {

namespace {

constexpr int kDevice = 0, kBridge = 3; // kinds of other links
constexpr Script::State kLoopback = {true, 1};

// A Kubernetes node: the CNI plugins name each pod's namespace
// /var/run/netns/cni-UUID. Pod b was made again before the report ran: the
// old sandbox's entry is a file with nothing mounted on it now. While the
// report confirms veth-a's peer, pod a is made again as well: veth-a is
// deleted and made anew at its index, with a new hardware address and its
// peer in the new sandbox, c. The re-check finds the new link, so veth-a's
// peer is not found, and the next link is reported from the start.
NamedWorld kubernetesNode() {
    const auto build = [](int remakeAt) {
        Script s;
        s.link(0, 1, kDevice, 0, -1, "lo", 0, kLoopback);
        s.link(0, 2, kDevice, 0, -1, "eth0", 0x10);
        s.link(0, 3, kBridge, 0, -1, "cni0", 0x11);
        const int a = s.ns(), b = s.ns(), c = s.ns();
        s.pair(0, 5, "veth-a", a, 2, "eth0", 0x20, 0x40);
        s.pair(0, 7, "veth-b", b, 2, "eth0", 0x21, 0x41);
        s.entry("cni-aaaa", EntryType::BoundNamespace, a);
        s.entry("cni-bbbb", EntryType::PlainFile);
        s.entry("cni-cccc", EntryType::BoundNamespace, c);
        s.entry("cni-dddd", EntryType::BoundNamespace, b);
        s.address(0, 0, 0, {127, 0, 0, 1}, 8);
        s.address(0, 1, 0, {192, 0, 2, 10}, 24);
        s.address(0, 2, 0, {10, 88, 0, 1}, 16);
        if (remakeAt > 0) // veth-a is the start's link in slot 3
            s.event(remakeAt, EventType::RemakeLink, 0, 3, c, 0x22);
        return s.bytes();
    };
    return {"kubernetes_node_with_remade_sandboxes",
            build(callNumber(build(0), CallKind::GetLink, 1)),
            "lo   65536 UP\n   127.0.0.1/8\n\n"
            "eth0  02:00:00:00:00:10 1500 UP\n   192.0.2.10/24\n\n"
            "cni0  02:00:00:00:00:11 1500 UP\n   10.88.0.1/16\n\n"
            "veth-a  02:00:00:00:00:20 1500 UP\n   Veth interface\n"
            "   Peer not found \u2014 may be deleted or hidden\n\n"
            "veth-b  02:00:00:00:00:21 1500 UP\n   Veth interface\n"
            "   Peer in namespace: cni-dddd as eth0\n\n"};
}

// A lab of three routers in named namespaces, wired in a triangle and each
// to the host, and two taps paired on the host itself. Each namespace
// numbers its links from 2, so the same indices recur everywhere.
NamedWorld labMesh() {
    Script s;
    s.pair(0, 2, "tap0", 0, 3, "tap1", 0x01, 0x02, {false, 0});
    const int r1 = s.ns(), r2 = s.ns(), r3 = s.ns();
    s.pair(0, 4, "h-r1", r1, 2, "r1-h", 0x14, 0x24);
    s.pair(0, 5, "h-r2", r2, 2, "r2-h", 0x15, 0x25);
    s.pair(0, 6, "h-r3", r3, 2, "r3-h", 0x16, 0x26);
    s.pair(r1, 3, "r1-r2", r2, 3, "r2-r1");
    s.pair(r2, 4, "r2-r3", r3, 3, "r3-r2");
    s.pair(r1, 4, "r1-r3", r3, 4, "r3-r1");
    s.entry("r1", EntryType::BoundNamespace, r1);
    s.entry("r2", EntryType::BoundNamespace, r2);
    s.entry("r3", EntryType::BoundNamespace, r3);
    s.address(0, 2, 0, {10, 0, 1, 1}, 30);
    s.address(0, 3, 0, {10, 0, 2, 1}, 30);
    s.address(r1, 0, 0, {10, 0, 1, 2}, 30);
    return {"lab_mesh", s.bytes(),
            "tap0  02:00:00:00:00:01 1500 DOWN\n   Veth interface\n   Likely peer: tap1\n\n"
            "tap1  02:00:00:00:00:02 1500 DOWN\n   Veth interface\n   Likely peer: tap0\n\n"
            "h-r1  02:00:00:00:00:14 1500 UP\n   10.0.1.1/30\n   Veth interface\n"
            "   Peer in namespace: r1 as r1-h\n\n"
            "h-r2  02:00:00:00:00:15 1500 UP\n   10.0.2.1/30\n   Veth interface\n"
            "   Peer in namespace: r2 as r2-h\n\n"
            "h-r3  02:00:00:00:00:16 1500 UP\n   Veth interface\n"
            "   Peer in namespace: r3 as r3-h\n\n"};
}

// docker keeps its namespaces elsewhere; the host names them with symbolic
// links to /proc/PID/ns/net, one per container, "sidecar" a second name for
// web's. The container "old" has stopped: its process is gone, so is its
// namespace with its veth pair, and its link leads nowhere, as does
// "stale". The first name in byte order is the one printed.
NamedWorld dockerSymlinks() {
    Script s;
    s.link(0, 3, kBridge, 0, -1, "docker0", 0x42);
    const int web = s.ns(), db = s.ns(), old = s.ns(false);
    s.pair(0, 5, "veth-web", web, 2, "eth0", 0x50, 0x51);
    s.pair(0, 7, "veth-db", db, 2, "eth0", 0x52, 0x53);
    s.pair(0, 9, "veth-old", old, 2, "eth0", 0x54, 0x55);
    s.entry("web", EntryType::ProcessLink, web);
    s.entry("db", EntryType::ProcessLink, db);
    s.entry("sidecar", EntryType::ProcessLink, web);
    s.entry("old", EntryType::ProcessLink, old);
    s.entry("stale", EntryType::DanglingLink);
    s.address(0, 0, 0, {172, 17, 0, 1}, 16);
    return {"docker_style_symlinks", s.bytes(),
            "docker0  02:00:00:00:00:42 1500 UP\n   172.17.0.1/16\n\n"
            "veth-web  02:00:00:00:00:50 1500 UP\n   Veth interface\n"
            "   Peer in namespace: sidecar as eth0\n\n"
            "veth-db  02:00:00:00:00:52 1500 UP\n   Veth interface\n"
            "   Peer in namespace: db as eth0\n\n"};
}

// The report run inside a container: its eth0's other end is on the host,
// whose namespace is named "host" (README's bind mount of /proc/1/ns/net),
// and a namespace nested in the container, "inner", hangs off veth-in. The
// host's veth to another container points at eth0's index too.
NamedWorld nestedNamespaces() {
    Script s;
    const int host = s.ns(), inner = s.ns(), other = s.ns();
    s.pair(0, 2, "eth0", host, 9, "veth-c", 0x60, 0x61);
    s.pair(0, 3, "veth-in", inner, 2, "eth0", 0x62, 0x63);
    s.pair(host, 10, "veth-o", other, 2, "eth0");
    s.entry("host", EntryType::BoundNamespace, host);
    s.entry("inner", EntryType::BoundNamespace, inner);
    s.address(0, 0, 0, {10, 88, 0, 5}, 16);
    return {"nested_namespaces", s.bytes(),
            "eth0  02:00:00:00:00:60 1500 UP\n   10.88.0.5/16\n   Veth interface\n"
            "   Peer in namespace: host as veth-c\n\n"
            "veth-in  02:00:00:00:00:62 1500 UP\n   Veth interface\n"
            "   Peer in namespace: inner as eth0\n\n"};
}

// Run inside the namespace named "blue", which has given itself an id: its
// own entry sorts first and leads back to the start, where veth-blue
// points back at itself (its peer in red has its index). A namespace
// entered from inside itself does not show the link as its own peer.
NamedWorld selfEntry() {
    Script s;
    const int red = s.ns();
    s.id(0, 0, 5);
    s.pair(0, 2, "veth-blue", red, 2, "veth-red", 0x70, 0x71);
    s.entry("blue", EntryType::BoundNamespace, 0);
    s.entry("red", EntryType::BoundNamespace, red);
    return {"self_entry", s.bytes(),
            "veth-blue  02:00:00:00:00:70 1500 UP\n   Veth interface\n"
            "   Peer in namespace: red as veth-red\n\n"};
}

// Every namespace numbers its links from 2 and its ids from 0: h0's peer
// in pod has h0's index, h1's peer in pod2 has it too. Two containers set
// traps before the pods in byte order: "a-evil" holds a pair of its own
// that points at h1's numbers, "b-evil2" a veth whose peer is in a third
// namespace at h0's index, under the id 0, which is h0's netnsid as well.
NamedWorld indexAndIdCollisions() {
    Script s;
    const int pod = s.ns(), pod2 = s.ns(), evil = s.ns(), evil2 = s.ns(), evil3 = s.ns();
    s.pair(0, 2, "h0", pod, 2, "c0", 0x80, 0x81);
    s.pair(0, 3, "h1", pod2, 2, "c1", 0x82, 0x83);
    s.pair(evil, 3, "x", evil, 2, "y");
    s.id(evil2, evil3, 0);
    s.pair(evil2, 2, "z", evil3, 2, "w");
    s.entry("a-evil", EntryType::BoundNamespace, evil);
    s.entry("b-evil2", EntryType::BoundNamespace, evil2);
    s.entry("c-pod", EntryType::BoundNamespace, pod);
    s.entry("d-pod2", EntryType::BoundNamespace, pod2);
    return {"index_and_id_collisions", s.bytes(),
            "h0  02:00:00:00:00:80 1500 UP\n   Veth interface\n"
            "   Peer in namespace: c-pod as c0\n\n"
            "h1  02:00:00:00:00:82 1500 UP\n   Veth interface\n"
            "   Peer in namespace: d-pod2 as c1\n\n"};
}

// A container that is root only in its own user namespace chooses its
// links' names and its ids: it renamed its eth0 to a sequence that would
// set the terminal's title, and holds a second namespace whose local pair
// points at the host end's numbers. On a 256-colour terminal its names
// show their control characters as "?".
NamedWorld hostileContainer() {
    Script s;
    s.output(2); // xterm-256color
    const int pod = s.ns(), trap = s.ns();
    s.id(pod, trap, 0);
    s.pair(0, 5, "veth-pod", pod, 2, "\x1b]0;pwn\x07", 0x31, 0x32);
    s.pair(trap, 2, "\x9bspoof", trap, 5, "peer");
    s.entry("evil", EntryType::BoundNamespace, trap);
    s.entry("pod", EntryType::BoundNamespace, pod);
    const std::string esc = "\x1b[";
    return {"hostile_container_on_a_terminal", s.bytes(),
            esc + "1;38;5;63mveth-pod" + esc + "0m " + esc + "2m 02:00:00:00:00:31" + esc + "0m" +
                esc + "2m 1500" + esc + "0m " + esc + "38;5;42mUP" + esc + "0m\n   " + esc +
                "38;5;33mVeth interface" + esc + "0m\n   " + esc +
                "38;5;33mPeer in namespace:" + esc + "0m pod as ?]0;pwn?\n\n"};
}

} // namespace

std::vector<NamedWorld> namedWorlds() {
    return {kubernetesNode(),   labMesh(),   dockerSymlinks(),
            nestedNamespaces(), selfEntry(), indexAndIdCollisions(),
            hostileContainer()};
}

int callNumber(const std::vector<std::uint8_t>& bytes, CallKind kind, int occurrence) {
    const Run run = runScenario(decode(bytes));
    int seen = 0;
    for (const Call& call : run.history.calls)
        if (call.kind == kind && ++seen == occurrence)
            return call.number;
    return 0;
}

} // namespace model

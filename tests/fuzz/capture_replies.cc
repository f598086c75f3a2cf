// capture_replies DIR: writes every datagram of one link dump and one address
// dump of all families, as the kernel of the current namespace sends them,
// to DIR/link-N and DIR/address-N. Seeds for the reply fuzz target.
#include <cstdio>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "kernel/netlink.h"

using namespace lslink::kernel;

namespace {

struct Ignore final : ReplySink {
    void onReply(Bytes /*payload*/) override {}
};

bool capture(Bytes request, std::uint32_t seq, std::uint16_t replyType, const std::string& prefix) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (fd < 0 || sendto(fd, request.data(), request.size(), 0,
                         reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        std::perror("capture_replies");
        return false;
    }
    sockaddr_nl self{};
    socklen_t length = sizeof self;
    getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length);
    ReplyExchange exchange{seq, self.nl_pid, replyType};
    Ignore ignore;
    // Large enough for the largest link message a seed scenario makes.
    static std::uint8_t buffer[262'144];
    for (int n = 0; !exchange.done; ++n) {
        const ssize_t received = recv(fd, buffer, sizeof buffer, MSG_TRUNC);
        if (received <= 0 || static_cast<std::size_t>(received) > sizeof buffer)
            break;
        const std::string path = prefix + std::to_string(n);
        if (FILE* out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(buffer, 1, static_cast<std::size_t>(received), out);
            std::fclose(out);
        }
        const Bytes datagram(buffer, static_cast<std::size_t>(received));
        if (!processDatagram(datagram, Sender{true, 0}, exchange, ignore).ok())
            break;
    }
    close(fd);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: capture_replies DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const auto links = linkDumpRequest(1);
    const auto addresses = addressDumpRequest(2, 0);
    return capture(links, 1, RTM_NEWLINK, dir + "/link-") &&
                   capture(addresses, 2, RTM_NEWADDR, dir + "/address-")
               ? 0
               : 1;
}

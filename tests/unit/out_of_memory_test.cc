// Allocations that fail, one at a time at every point of a listing, and all
// of them from some point of a report on (see failing_allocation.h).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/rtnetlink.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "failing_allocation.h"
#include "fake_system.h"
#include "kernel/errors.h"
#include "kernel/netns.h"
#include "kernel/rtnetlink.h"
#include "netlink_builder.h"
#include "report/output.h"
#include "report/report.h"

using namespace fake;

namespace {

using nl::Buffer;

constexpr std::uint32_t kPort = 77;

// Answers each request as the kernel would, by its type: a link dump of
// three links over two datagrams, one link, an address dump over two
// datagrams, a namespace id. Names are longer than a short string's own
// room, so that each is an allocation of its own.
class KernelLike final : public NetlinkTransport {
  public:
    Result<std::unique_ptr<NetlinkSocket>> open(std::uint32_t /*groups*/) override {
        return std::unique_ptr<NetlinkSocket>(std::make_unique<Socket>());
    }

  private:
    static Buffer link(std::uint32_t seq, std::int32_t index, std::uint16_t flags = NLM_F_MULTI) {
        return nl::message(
            RTM_NEWLINK, flags, seq, kPort,
            nl::linkPayload(index, 0,
                            nl::join({nl::attr(IFLA_IFNAME, nl::cstring("a-long-link-name-" +
                                                                        std::to_string(index))),
                                      nl::attr(IFLA_ADDRESS, nl::bytes({2, 0, 0, 0, 0, 1}))})));
    }
    static Buffer address(std::uint32_t seq, std::uint32_t index, std::uint8_t last) {
        return nl::message(
            RTM_NEWADDR, NLM_F_MULTI, seq, kPort,
            nl::addressPayload(AF_INET, 24, index, nl::attr(1, nl::bytes({10, 0, 0, last}))));
    }
    static Buffer done(std::uint32_t seq) {
        return nl::message(NLMSG_DONE, NLM_F_MULTI, seq, kPort, nl::i32(0));
    }

    class Socket final : public NetlinkSocket {
      public:
        Status send(Bytes request) override {
            std::uint16_t type;
            std::uint16_t flags;
            std::uint32_t seq;
            std::memcpy(&type, request.data() + 4, sizeof type);
            std::memcpy(&flags, request.data() + 6, sizeof flags);
            std::memcpy(&seq, request.data() + 8, sizeof seq);
            // Queued after what is still unread, as the kernel does: an
            // address dump's barrier comes on the same socket.
            if (type == RTM_GETLINK && (flags & NLM_F_DUMP))
                queue_.insert(queue_.end(), {nl::join({link(seq, 1), link(seq, 2)}),
                                             nl::join({link(seq, 3), done(seq)})});
            else if (type == RTM_GETLINK)
                queue_.push_back(link(seq, 2, 0));
            else if (type == RTM_GETADDR)
                queue_.insert(queue_.end(), {nl::join({address(seq, 2, 1), address(seq, 3, 1),
                                                       address(seq, 2, 2)}),
                                             nl::join({address(seq, 2, 3), done(seq)})});
            else
                queue_.push_back(nl::message(
                    RTM_NEWNSID, 0, seq, kPort,
                    nl::join({nl::bytes({0, 0, 0, 0}), nl::attr(NETNSA_NSID, nl::i32(4))})));
            return {};
        }
        Result<std::uint32_t> portId() override { return kPort; }
        Result<Received> receive(std::span<std::uint8_t> buffer) override {
            if (next_ == queue_.size())
                return Failure{systemError(EAGAIN)};
            const Buffer& datagram = queue_[next_++];
            std::memcpy(buffer.data(), datagram.data(), std::min(buffer.size(), datagram.size()));
            return Received{datagram.size(), {true, 0}};
        }

      private:
        std::vector<Buffer> queue_;
        std::size_t next_ = 0;
    };
};

// A call's failure text, empty on success.
template <typename T> std::string failureOf(const Result<T>& result) {
    return result.ok() ? std::string() : result.error().text;
}

// Each allocation that a listing makes fails in turn, alone: the listing
// fails with ENOMEM and nothing escapes it; the next listing on the same
// client is whole.
TEST(OutOfMemory, EachAllocationOfAListingFailsThatListing) {
    if (!alloc::available())
        GTEST_SKIP() << "the sanitizers replace operator new";
    const struct {
        const char* name;
        std::function<std::string(RtnetlinkClient&)> call;
    } cases[] = {
        {"link dump", [](RtnetlinkClient& c) { return failureOf(c.listLinks()); }},
        {"address dump", [](RtnetlinkClient& c) { return failureOf(c.listAddresses(2, AF_INET)); }},
        {"one link", [](RtnetlinkClient& c) { return failureOf(c.getLink(2)); }},
        {"namespace id", [](RtnetlinkClient& c) { return failureOf(c.namespaceIdOf(9)); }},
    };
    for (const auto& c : cases) {
        KernelLike transport;
        long allocations = 0;
        {
            RtnetlinkClient client(transport);
            allocations = alloc::allocationsOf([&] { ASSERT_EQ(c.call(client), "") << c.name; });
        }
        // The buffer, a socket, records, names.
        EXPECT_GE(allocations, 3) << c.name;
        for (long nth = 1; nth <= allocations; ++nth) {
            RtnetlinkClient client(transport);
            std::string failure;
            bool failed = false;
            try {
                alloc::FailingAllocations failing(nth, false);
                failure = c.call(client);
                failed = failing.failed();
            } catch (const std::bad_alloc&) {
                ADD_FAILURE() << c.name << ": allocation " << nth << " escaped the listing";
                continue;
            }
            EXPECT_TRUE(failed) << c.name << ": allocation " << nth;
            EXPECT_EQ(failure, errorText(ENOMEM)) << c.name << ": allocation " << nth;
            EXPECT_EQ(c.call(client), "") << c.name << ": after allocation " << nth;
        }
    }
}

TEST(OutOfMemory, EachAllocationOfTheDirectoryListingFailsIt) {
    if (!alloc::available())
        GTEST_SKIP() << "the sanitizers replace operator new";
    const std::string dir = testing::TempDir() + "oom_test." + std::to_string(getpid());
    const auto pathOf = [&](const std::string& name) { return dir + "/" + name; };
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::vector<std::string> names = {"a-namespace-named-at-length", "b",
                                            "c-another-long-one"};
    for (const std::string& name : names)
        ASSERT_EQ(close(open(pathOf(name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);

    const long allocations = alloc::allocationsOf([&] {
        std::vector<char> buffer;
        ASSERT_EQ(failureOf(listDirectory(dir, buffer)), "");
    });
    EXPECT_GE(allocations, 3);
    for (long nth = 1; nth <= allocations; ++nth) {
        std::string failure;
        try {
            alloc::FailingAllocations failing(nth, false);
            std::vector<char> buffer;
            failure = failureOf(listDirectory(dir, buffer));
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "allocation " << nth << " escaped the listing";
            continue;
        }
        EXPECT_EQ(failure, errorText(ENOMEM)) << "allocation " << nth;
    }
    std::vector<char> buffer;
    const Result<NamespaceDirectory> listed = listDirectory(dir, buffer);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value().entries.size(), names.size());

    for (const std::string& name : names)
        unlink(pathOf(name).c_str());
    rmdir(dir.c_str());
}

TEST(OutOfMemory, TheLineThatEndsTheReportFinishesAnOpenLine) {
    EXPECT_EQ(outOfMemoryLine, "Error completing report: " + errorText(ENOMEM) + "\n");
    const struct {
        std::function<void(Output&)> print;
        std::string expected;
    } cases[] = {
        {[](Output&) {}, "Error completing report: cannot allocate memory\n"},
        {[](Output& out) {
             out.printPlain({"h0", " "});
         },
         "h0 \nError completing report: cannot allocate memory\n"},
        {[](Output& out) {
             out.printPlain({"h0", " "});
             out.printFormatted(" %s\n", "UP");
         },
         "h0  UP\nError completing report: cannot allocate memory\n"},
        {[](Output& out) { out.printLine({}); },
         "\nError completing report: cannot allocate memory\n"},
    };
    for (const auto& c : cases) {
        std::string written;
        Output out([&](std::string_view bytes) { written += bytes; },
                   [](const char*) { return std::string_view{}; }, [] { return false; });
        c.print(out);
        out.printCutShort();
        EXPECT_EQ(written, c.expected);
    }
}

// From some allocation on, none succeeds, wherever in the report that is:
// the lines printed so far stand, a line begun is finished, and the last
// line says the report was cut short. The fake system's own allocations
// fail too, so the report meets the failure in every part of it.
TEST(OutOfMemory, AReportOutOfMemoryEndsWithTheLineThatSaysSo) {
    if (!alloc::available())
        GTEST_SKIP() << "the sanitizers replace operator new";
    const auto populate = [](FakeSystem& system) {
        system.namespaces[0].links = {veth("va", 2, 3), veth("vb", 3, 2), veth("h0", 4, 3, 1),
                                      veth("h-hidden", 5, 9, 1)};
        system.namespaces[0].addresses[2] = {
            AddressRecord{.family = AF_INET, .hasAddress = true, .addressSize = 4, .maskBits = 24}};
        system.entries = {"web"};
        system.entryNamespace = {{"web", 1}};
        system.namespaces[1].links = {veth("eth0", 3, 4, 0)};
        system.namespaces[1].ids = {{0, 0}};
    };

    std::string written;
    Output out([&](std::string_view bytes) { written += bytes; },
               [](const char*) { return std::string_view{}; }, [] { return false; });
    // The sink must not allocate while the allocations fail.
    written.reserve(4096);
    FakeSystem system;
    populate(system);
    const long allocations = alloc::allocationsOf([&] { runReport(out, system); });
    const std::string whole = written;
    ASSERT_EQ(whole.substr(whole.size() - 2), "\n\n");

    for (long nth = 1; nth <= allocations; ++nth) {
        FakeSystem freshSystem;
        populate(freshSystem);
        written.clear();
        Output fresh([&](std::string_view bytes) { written += bytes; },
                     [](const char*) { return std::string_view{}; }, [] { return false; });
        {
            alloc::FailingAllocations failing(nth, true);
            runReport(fresh, freshSystem);
        }
        ASSERT_GE(written.size(), outOfMemoryLine.size()) << "from allocation " << nth;
        const std::size_t cut = written.size() - outOfMemoryLine.size();
        EXPECT_EQ(written.substr(cut), outOfMemoryLine) << "from allocation " << nth;
        // What came before: whole lines of the report, the last one perhaps
        // only begun and then finished.
        const std::string before = written.substr(0, cut);
        if (before.empty())
            continue;
        ASSERT_EQ(before.back(), '\n') << "from allocation " << nth;
        const std::size_t lastLine = before.find_last_of('\n', before.size() - 2) + 1;
        EXPECT_EQ(whole.compare(0, lastLine, before, 0, lastLine), 0) << "from allocation " << nth;
        EXPECT_EQ(whole.compare(lastLine, before.size() - 1 - lastLine, before, lastLine,
                                before.size() - 1 - lastLine),
                  0)
            << "from allocation " << nth << ": " << before;
    }
}

} // namespace

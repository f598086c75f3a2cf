#include "properties.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <sys/socket.h>

#include "oracle.h"

namespace model {

namespace {

// The report's texts and styles, written out again from README and the
// style rules, so that nothing here comes from the code under test.

struct Styles {
    std::string header, ip, up, down, addr, info; // SGR parameters; empty: bare text
};

Styles stylesFor(Colours colours) {
    switch (colours) {
    case Colours::Palette256:
        return {"1;38;5;63", "38;5;203", "38;5;42", "38;5;196", "2", "38;5;33"};
    case Colours::Basic16:
        return {"1;94", "91", "92", "91", "2", "94"};
    case Colours::None:
        break;
    }
    return {};
}

std::string styled(const std::string& parameters, std::string_view text) {
    if (parameters.empty())
        return std::string(text);
    return "\x1b[" + parameters + "m" + std::string(text) + "\x1b[0m";
}

// The length of the UTF-8 sequence at the start (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), 0 for a byte outside one,
// and its code point.
std::size_t utf8At(std::string_view bytes, char32_t& point) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, point = lead & 0x1fu;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, point = lead & 0x0fu;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, point = lead & 0x07u;
    else
        return 0;
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xc0) != 0x80)
            return 0;
        point = (point << 6) | (at(i) & 0x3fu);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
        return 0;
    return length;
}

bool isControl(char32_t point) {
    return point < 0x20 || (point >= 0x7f && point <= 0x9f);
}

// README: names are printed as they are into a pipe or a file, except that
// a line feed or carriage return is shown as "?"; on a terminal all control
// characters in them are shown as "?" (and so is every byte outside UTF-8,
// which an 8-bit terminal may take for one).
std::string shown(std::string_view name, bool forTerminal) {
    std::string text;
    while (!name.empty()) {
        if (!forTerminal) {
            text += name.front() == '\n' || name.front() == '\r' ? '?' : name.front();
            name.remove_prefix(1);
            continue;
        }
        char32_t point = 0;
        const std::size_t length = utf8At(name, point);
        if (length == 0 || isControl(point))
            text += '?';
        else
            text.append(name.substr(0, length));
        name.remove_prefix(length == 0 ? 1 : length);
    }
    return text;
}

std::string hardwareText(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        if (!text.empty())
            text += ':';
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

// README: one line per IPv4 address, as it was set, with its prefix
// length; an address that has none prints "<nil>".
std::string addressTextOf(const lslink::kernel::AddressRecord& record) {
    if (!record.hasAddress || record.maskBits < 0 || record.addressSize != 4)
        return "<nil>";
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i != 0)
            text += '.';
        text += std::to_string(record.address[static_cast<std::size_t>(i)]);
    }
    return text + "/" + std::to_string(record.maskBits);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string visible(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            out += "$\n";
        } else if (byte < 0x20 || byte >= 0x7f || byte == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

const char* kindName(CallKind kind) {
    switch (kind) {
    case CallKind::OpenCurrent:
        return "open current";
    case CallKind::ListLinks:
        return "list links";
    case CallKind::ListAddresses:
        return "list addresses";
    case CallKind::GetLink:
        return "get link";
    case CallKind::ListDirectory:
        return "list directory";
    case CallKind::OpenNamespace:
        return "open";
    case CallKind::Switch:
        return "switch";
    case CallKind::NamespaceId:
        return "namespace id";
    case CallKind::Close:
        return "close";
    }
    return "";
}

class Checker {
  public:
    Checker(const Scenario& scenario, const Run& run)
        : run_(run), history_(run.history), oracle_(scenario, run.history),
          setup_(outputs()[scenario.output]), styles_(stylesFor(setup_.colours)) {}

    std::vector<std::string> check() {
        for (const std::string& misuse : history_.misuse)
            fail("system: " + misuse);
        splitLines();
        if (!failurePaths())
            blocks();
        balance();
        controlBytes();
        return std::move(violations_);
    }

  private:
    void fail(std::string what) { violations_.push_back(std::move(what)); }

    static std::string line(std::initializer_list<std::string_view> texts) {
        std::string text;
        for (std::string_view piece : texts) {
            if (!text.empty())
                text += ' ';
            text += piece;
        }
        return text;
    }
    std::string info(std::string_view text) const { return "   " + styled(styles_.info, text); }
    std::string name(std::string_view text) const { return shown(text, setup_.namesForTerminal); }

    void splitLines() {
        const std::string& out = run_.output;
        if (!out.empty() && out.back() != '\n')
            fail("form: the output does not end with a line feed");
        std::size_t begin = 0;
        while (begin < out.size()) {
            const std::size_t end = out.find('\n', begin);
            const std::size_t stop = end == std::string::npos ? out.size() : end;
            lines_.push_back(out.substr(begin, stop - begin));
            starts_.push_back(begin);
            begin = stop + 1;
        }
    }

    // The calls made before the byte at this offset was written.
    int callsBefore(std::size_t offset) const {
        int calls = 0;
        for (const Write& write : run_.writes) {
            if (write.offset > offset)
                break;
            calls = write.callsBefore;
        }
        return calls;
    }
    int totalCalls() const { return static_cast<int>(history_.calls.size()); }
    const Call& call(int number) const {
        return history_.calls[static_cast<std::size_t>(number - 1)];
    }

    // README: when the report cannot be made it prints one line that
    // starts with Error and the reason: its own namespace could not be
    // opened, or the links could not be listed; either line alone.
    bool failurePaths() {
        if (oracle_.openCall() < 0) {
            fail("form: the report never opened its own namespace");
            return true;
        }
        const Call& open = call(oracle_.openCall());
        if (!open.ok) {
            expectOutput("Error getting current netns: " + open.error + "\n");
            if (totalCalls() != oracle_.openCall())
                fail("form: calls made after the own namespace could not be opened");
            return true;
        }
        for (const Call& made : history_.calls) {
            if (made.kind != CallKind::ListLinks)
                continue;
            if (!made.ok) {
                expectOutput("Error listing links: " + made.error + "\n");
                return true;
            }
            break;
        }
        if (oracle_.listingCall() < 0) {
            fail("form: the links were never listed");
            return true;
        }
        return false;
    }

    void expectOutput(const std::string& expected) {
        if (run_.output != expected)
            fail("form: expected only \"" + visible(expected) + "\", got \"" +
                 visible(run_.output) + "\"");
    }

    // README: NAME  HWADDR MTU UP or DOWN; the hardware address left out
    // when it is all zeros.
    std::string header(const lslink::kernel::LinkRecord& link) const {
        return styled(styles_.header, name(link.name)) + " " +
               styled(styles_.addr, " " + hardwareText(link.hardwareAddress)) +
               styled(styles_.addr, " " + std::to_string(link.mtu)) + " " +
               (link.up ? styled(styles_.up, "UP") : styled(styles_.down, "DOWN"));
    }

    // Form: every line is one of the report's line forms (a header line, an
    // address line, the veth line and the lines of its outcome, the empty
    // line, an Error line), each built here whole and compared; every link
    // has one block, in the order the kernel listed the links (the start
    // listing), and every finished block ends with one empty line; the
    // report stops early only after "Error restoring netns:".
    void blocks() {
        const std::vector<Listed>& listed = oracle_.listed();
        std::size_t at = 0;
        for (std::size_t k = 0; k < listed.size(); ++k) {
            if (at >= lines_.size()) {
                fail("form: no block for link " + std::to_string(k) + " (" +
                     visible(listed[k].record.name) + ")");
                return;
            }
            if (lines_[at] != header(listed[k].record)) {
                fail("form: line " + std::to_string(at + 1) + " is \"" + visible(lines_[at]) +
                     "\", not the header of link " + std::to_string(k) + ", \"" +
                     visible(header(listed[k].record)) + "\"");
                return;
            }
            const int after = callsBefore(starts_[at]);
            std::size_t end = at + 1;
            while (end < lines_.size() && !lines_[end].empty() &&
                   !startsWith(lines_[end], "Error restoring netns: "))
                ++end;
            const bool stopped =
                end < lines_.size() && startsWith(lines_[end], "Error restoring netns: ");
            const bool finished = end < lines_.size() && lines_[end].empty();
            const int until =
                !stopped && end + 1 < lines_.size() ? callsBefore(starts_[end + 1]) : totalCalls();
            block(k, at + 1, end, after, until, stopped ? &lines_[end] : nullptr);
            if (stopped) {
                stoppedByRestore_ = true;
                if (end + 1 != lines_.size())
                    fail("form: lines after \"Error restoring netns:\"");
                return;
            }
            if (!finished) {
                fail("form: the block of link " + std::to_string(k) +
                     " does not end with an empty line");
                return;
            }
            at = end + 1;
        }
        if (at != lines_.size())
            fail("form: line " + std::to_string(at + 1) + " (\"" + visible(lines_[at]) +
                 "\") follows the last block");
    }

    void block(std::size_t k, std::size_t first, std::size_t end, int after, int until,
               const std::string* restoreLine) {
        const Listed& link = oracle_.listed()[k];
        const std::string which =
            "link " + std::to_string(k) + " (" + visible(link.record.name) + ")";
        const Allowed allowed = oracle_.block(k, after, until);

        // README: one line per IPv4 address of the link, from the starting
        // namespace; none when they cannot be listed.
        std::vector<std::string> addresses;
        int addressCalls = 0;
        for (int n = after + 1; n <= until; ++n) {
            const Call& made = call(n);
            if (made.kind != CallKind::ListAddresses)
                continue;
            ++addressCalls;
            // Balance: the addresses are those of the link's index in the
            // starting namespace.
            if (made.nsBefore != history_.startNamespace || made.index != link.record.index ||
                made.family != AF_INET)
                fail("balance: the addresses of " + which +
                     " were asked of another namespace, link or family");
            if (made.ok)
                for (const auto& record : made.addresses)
                    addresses.push_back("   " + styled(styles_.ip, addressTextOf(record)));
        }
        if (addressCalls != 1)
            fail("form: the addresses of " + which + " were listed " +
                 std::to_string(addressCalls) + " times");
        std::size_t at = first;
        for (const std::string& expected : addresses) {
            if (at < end && lines_[at] == expected) {
                ++at;
                continue;
            }
            fail("safety: the address lines of " + which + " are not \"" + visible(expected) +
                 "\" and the others listed");
            return;
        }
        if (!link.record.isVeth()) {
            if (at != end)
                fail("form: line " + std::to_string(at + 1) + " in the block of " + which + ": \"" +
                     visible(lines_[at]) + "\"");
            if (restoreLine != nullptr)
                fail("form: \"Error restoring netns:\" after " + which + ", which is no veth");
            return;
        }
        if (at >= end || lines_[at] != info("Veth interface")) {
            fail("form: the block of the veth " + which + " has no \"Veth interface\" line");
            return;
        }
        ++at;

        // Form: one outcome follows the veth line: a local peer, a peer in
        // a named namespace, or the not-found line, after the scan note when
        // the directory could not be listed; after a failed restore only a
        // peer line may come before the error line.
        enum class Outcome { Local, Named, NotFound, ScanFailed, Stopped } outcome;
        std::string entry, peer;
        const std::size_t left = end - at;
        const std::string likelyPrefix = info("Likely peer:") + " ";
        const std::string namedPrefix = info("Peer in namespace:") + " ";
        const std::string notFound = info("Peer not found \u2014 may be deleted or hidden");
        std::size_t peerLine = at;
        if (left == 1 && startsWith(lines_[at], likelyPrefix)) {
            outcome = Outcome::Local;
            peer = lines_[at].substr(likelyPrefix.size());
        } else if (left == 1 && startsWith(lines_[at], namedPrefix) &&
                   lines_[at].rfind(" as ") != std::string::npos &&
                   lines_[at].rfind(" as ") >= namedPrefix.size()) {
            outcome = Outcome::Named;
            const std::string rest = lines_[at].substr(namedPrefix.size());
            const std::size_t as = rest.rfind(" as ");
            entry = rest.substr(0, as);
            peer = rest.substr(as + 4);
        } else if (left == 1 && lines_[at] == notFound && restoreLine == nullptr) {
            outcome = Outcome::NotFound;
        } else if (left == 2 && lines_[at] == info("Could not scan netns dir") &&
                   lines_[at + 1] == notFound && restoreLine == nullptr) {
            outcome = Outcome::ScanFailed;
        } else if (left == 0 && restoreLine != nullptr) {
            outcome = Outcome::Stopped;
        } else {
            fail("form: the veth lines of " + which + " are not one of the report's outcomes" +
                 (at < end ? ": \"" + visible(lines_[at]) + "\"" : std::string()));
            return;
        }
        // Safety: a peer found inside cannot be confirmed once the thread
        // cannot return to the start, so nothing but the veth line comes
        // before "Error restoring netns:".
        if (restoreLine != nullptr && outcome != Outcome::Stopped)
            fail("safety: a veth line other than \"Veth interface\" before \"Error restoring "
                 "netns:\"");

        // README: "Error restoring netns: REASON" when, after searching a
        // named namespace, the report could not move back into its own, and
        // only then; it stops there.
        if (restoreLine != nullptr &&
            (!allowed.restoreError ||
             *restoreLine != "Error restoring netns: " + *allowed.restoreError))
            fail("safety: \"" + visible(*restoreLine) + "\" in the block of " + which +
                 ", but no move back failed so");
        if (restoreLine == nullptr && allowed.restoreError)
            fail("safety: the move back into the starting namespace failed in the block of " +
                 which + ", and the report went on");

        // README: "Could not scan netns dir" when the directory could not
        // be listed, and then the not-found line.
        if ((outcome == Outcome::ScanFailed) != allowed.directoryFailed)
            fail(std::string("safety: ") +
                 (allowed.directoryFailed ? "no scan note though the directory could not be listed"
                                          : "a scan note though the directory was listed") +
                 " in the block of " + which);

        // Safety: every "Likely peer:" line names the link's true other end
        // as the start listing showed it (on a kernel without netnsids, a
        // veth that the index checks take).
        if (outcome == Outcome::Local) {
            bool named = false;
            for (const std::string& candidate : allowed.localPeers)
                named = named || name(candidate) == peer;
            if (!named)
                fail("safety: \"Likely peer: " + visible(peer) + "\" for " + which +
                     ", which is not its other end");
        }
        // Safety: every "Peer in namespace: E as P" line: E, when the report
        // looked through it, named the namespace of the link's true other
        // end, and P was that end's name there. Without netnsids, a veth
        // that the index checks take is allowed as well.
        if (outcome == Outcome::Named) {
            bool named = false;
            for (const auto& [e, p] : allowed.namedPeers)
                named = named || (name(e) == entry && name(p) == peer);
            if (!named)
                fail("safety: \"Peer in namespace: " + visible(entry) + " as " + visible(peer) +
                     "\" for " + which + ", which is not where its other end was");
            // Safety: no peer is printed for a link whose index was made
            // again: when the report was about to print, the start had at
            // the link's index a link with its listed name, hardware
            // address, parent index and netnsid (README's re-check).
            if (restoreLine == nullptr && !oracle_.sameAsListed(k, callsBefore(starts_[peerLine])))
                fail("safety: a peer printed for " + which +
                     ", though its index no longer held the link as listed");
        }

        // Liveness: when nothing changed from the start listing to the end
        // of the block, the other end is found: in the starting namespace,
        // or through the first entry in byte order that leads to it, through
        // which the report can look, and on whose way no failure was
        // injected (one injected into the listing of the directory, a move
        // back or the re-check ends the search: nothing is owed then).
        switch (allowed.must) {
        case Allowed::Must::Nothing:
            break;
        case Allowed::Must::Local:
            if (outcome != Outcome::Local || peer != name(allowed.mustPeer))
                fail("liveness: " + which +
                     " shows no \"Likely peer: " + visible(allowed.mustPeer) + "\"");
            break;
        case Allowed::Must::Named:
            if (outcome != Outcome::Named || entry != name(allowed.mustEntry) ||
                peer != name(allowed.mustPeer))
                fail("liveness: " + which + " shows no \"Peer in namespace: " +
                     visible(allowed.mustEntry) + " as " + visible(allowed.mustPeer) + "\"");
            break;
        case Allowed::Must::SomePeer:
            if (outcome != Outcome::Local && outcome != Outcome::Named)
                fail("liveness: " + which + " shows no peer");
            break;
        }
    }

    void balance() {
        const int origin = oracle_.openCall() > 0 ? call(oracle_.openCall()).handle : -1;
        // Balance: the thread ends in the starting namespace, unless
        // "Error restoring netns:" is the last line printed.
        if (run_.finalNamespace != history_.startNamespace && !stoppedByRestore_)
            fail("balance: the thread ends in namespace " + std::to_string(run_.finalNamespace));
        // Balance: every handle opened is closed, once.
        if (run_.handlesOpen != 0)
            fail("balance: " + std::to_string(run_.handlesOpen) + " handles left open");

        std::map<int, int> entryHandles; // open handles on entries: their namespace
        int entered = -1;                // the entry handle the thread was moved into
        bool listed = false;
        for (std::size_t i = 0; i < history_.calls.size(); ++i) {
            const Call& made = history_.calls[i];
            const std::string at =
                " (call " + std::to_string(made.number) + ", " + kindName(made.kind) + ")";
            const bool inStart = made.nsBefore == history_.startNamespace;
            switch (made.kind) {
            case CallKind::OpenNamespace:
                // Balance: one entry's handle at a time; it is closed
                // before the next entry is opened.
                if (!entryHandles.empty())
                    fail("balance: an entry opened while another's handle was held" + at);
                if (entered != -1)
                    fail("balance: an entry opened before the move back" + at);
                if (made.ok)
                    entryHandles[made.handle] = made.handleNs;
                break;
            case CallKind::Close:
                entryHandles.erase(made.handle);
                break;
            // Balance: every listing is made in the namespace it is meant
            // for: the start listing, the addresses, the re-check of the
            // link and the directory in the starting namespace; an entry's
            // links after the move into it, before the move back.
            case CallKind::ListLinks:
                if (!listed) {
                    if (!inStart)
                        fail("balance: the start listing made elsewhere" + at);
                } else if (const auto held = entryHandles.find(entered);
                           held == entryHandles.end() || made.nsBefore != held->second) {
                    fail("balance: links listed outside an entered namespace" + at);
                }
                listed = listed || made.ok;
                break;
            case CallKind::ListAddresses:
            case CallKind::GetLink:
            case CallKind::ListDirectory:
                if (!inStart || entered != -1)
                    fail("balance: a listing of the starting namespace made elsewhere" + at);
                break;
            // README: inside a named namespace, the id under which it knows
            // the starting one; back in the starting namespace, the id it
            // gives the entered one.
            case CallKind::NamespaceId:
                if (made.handle == origin ? entered == -1 : entered != -1 || !inStart)
                    fail("balance: a namespace id asked of the wrong namespace" + at);
                break;
            case CallKind::Switch: {
                if (!made.ok)
                    break;
                if (made.handle == origin) {
                    entered = -1;
                    break;
                }
                entered = made.handle;
                // Balance: the restore is attempted after every successful
                // switch, before anything else is opened or listed in the
                // start's name; a failed restore ends the report.
                std::size_t next = i + 1;
                for (; next < history_.calls.size(); ++next) {
                    const CallKind kind = history_.calls[next].kind;
                    if (kind == CallKind::Switch)
                        break;
                    if (kind == CallKind::OpenNamespace || kind == CallKind::OpenCurrent ||
                        kind == CallKind::ListDirectory || kind == CallKind::ListAddresses) {
                        fail("balance: " + std::string(kindName(kind)) + " before the move back" +
                             at);
                        break;
                    }
                }
                if (next == history_.calls.size() || history_.calls[next].handle != origin) {
                    fail("balance: no move back into the starting namespace after the switch" + at);
                } else if (!history_.calls[next].ok) {
                    for (std::size_t later = next + 1; later < history_.calls.size(); ++later)
                        if (history_.calls[later].kind != CallKind::Close) {
                            fail("balance: the report went on after a failed move back" + at);
                            break;
                        }
                }
                break;
            }
            default:
                break;
            }
        }
    }

    // Form: no control byte reaches the output other than the report's own
    // SGR sequences, under every profile: names are printed so that none of
    // theirs can end a line (no carriage return at all, every line feed the
    // report's own), and where the output may reach a terminal, none of
    // theirs reaches it at all. The profile is chosen once: the terminal is
    // asked about at most once, and every sequence is of the one profile.
    void controlBytes() {
        if (run_.terminalTests > 1)
            fail("form: the terminal test was made " + std::to_string(run_.terminalTests) +
                 " times");
        const std::string& out = run_.output;
        if (out.find('\r') != std::string::npos)
            fail("form: a carriage return in the output");
        if (!setup_.namesForTerminal)
            return;
        std::set<std::string> own;
        for (const std::string* parameters : {&styles_.header, &styles_.ip, &styles_.up,
                                              &styles_.down, &styles_.addr, &styles_.info})
            if (!parameters->empty())
                own.insert("\x1b[" + *parameters + "m");
        if (!own.empty())
            own.insert("\x1b[0m");
        std::string_view rest = out;
        while (!rest.empty()) {
            if (rest.front() == '\x1b') {
                bool mine = false;
                for (const std::string& sequence : own)
                    if (startsWith(rest, sequence)) {
                        rest.remove_prefix(sequence.size());
                        mine = true;
                        break;
                    }
                if (mine)
                    continue;
            }
            char32_t point = 0;
            const std::size_t length = utf8At(rest, point);
            if (length == 0 || (isControl(point) && point != '\n')) {
                fail("form: a control byte in the output at offset " +
                     std::to_string(out.size() - rest.size()) + " (" +
                     visible(rest.substr(0, std::max<std::size_t>(length, 1))) + ")");
                return;
            }
            rest.remove_prefix(length);
        }
    }

    const Run& run_;
    const History& history_;
    Oracle oracle_;
    const OutputSetup& setup_;
    Styles styles_;
    std::vector<std::string> lines_;
    std::vector<std::size_t> starts_;
    bool stoppedByRestore_ = false;
    std::vector<std::string> violations_;
};

std::string describeLink(const World& world, int ns, const Link& link) {
    std::string text = "    " + std::to_string(link.index) + " " + visible(link.name) + " " +
                       link.kind + (link.up ? " up" : " down");
    if (!link.hardwareAddress.empty())
        text += " " + hardwareText(link.hardwareAddress);
    if (link.isVeth()) {
        if (const std::optional<LinkPlace> peer = world.find(link.partner)) {
            const Link& other = world.namespaces[static_cast<std::size_t>(peer->ns)]
                                    .links[static_cast<std::size_t>(peer->slot)];
            text += " peer " + visible(other.name) + " (" + std::to_string(other.index) +
                    ") in ns " + std::to_string(peer->ns);
        }
    } else {
        text += " parent " + std::to_string(link.parentIndex);
        if (link.parentNamespace >= 0)
            text += " in ns " + std::to_string(link.parentNamespace);
    }
    (void)ns;
    return text + " [uid " + std::to_string(link.uid) + "]\n";
}

} // namespace

std::vector<std::string> checkRun(const Scenario& scenario, const Run& run) {
    return Checker(scenario, run).check();
}

std::string describe(const Scenario& scenario, const Run& run) {
    const World& world = scenario.world;
    std::string text = "kernel:";
    text += world.reportsIds ? " ids" : " no ids";
    text += world.mayEnter ? "" : ", may not enter";
    text += world.directoryMissing ? ", no directory" : "";
    text += world.directoryUnreadable ? ", directory unreadable" : "";
    text += world.procMissing ? ", no /proc" : "";
    text += "; output: " + std::string(outputs()[scenario.output].what) + "\n";
    for (std::size_t ns = 0; ns < world.namespaces.size(); ++ns) {
        const Namespace& space = world.namespaces[ns];
        text += "ns " + std::to_string(ns) + (space.alive ? "" : " (dead)") +
                (space.heldByProcess ? "" : " no process") +
                (space.refusesEntry ? " refuses entry" : "") +
                (space.listingFails ? " listing fails" : "") +
                (space.idsExhausted ? " ids exhausted" : "") + "; ids:";
        for (const auto& [id, other] : space.ids) {
            text += ' ';
            text += std::to_string(id);
            text += "->ns";
            text += std::to_string(other);
        }
        text += "\n";
        for (const Link& link : space.links)
            text += describeLink(world, static_cast<int>(ns), link);
    }
    for (const Address& address : world.addresses)
        text += "address of uid " + std::to_string(address.link) + ": " +
                (address.record.family == AF_INET ? addressTextOf(address.record) : "(not IPv4)") +
                "\n";
    static constexpr const char* kEntryTypeNames[kEntryTypes] = {"bound namespace",
                                                                 "link to a process",
                                                                 "dangling link",
                                                                 "plain file",
                                                                 "FIFO",
                                                                 "directory",
                                                                 "device",
                                                                 "socket",
                                                                 "namespace of another type"};
    for (const Entry& entry : world.entries)
        text += "entry \"" + visible(entry.name) +
                "\": " + kEntryTypeNames[static_cast<int>(entry.type)] + " ns " +
                std::to_string(entry.target) + (entry.unopenable ? " unopenable" : "") +
                (entry.vanishes ? " vanishes" : "") + (entry.statusFails ? " status fails" : "") +
                "\n";
    static constexpr const char* kEventNames[kEventTypes] = {
        "delete link",           "rename link", "make link again", "move end",      "remove entry",
        "point entry elsewhere", "assign id",   "process exits",   "fail the call", "change state"};
    for (const Event& event : scenario.events)
        text += "event at call " + std::to_string(event.at) + ": " +
                kEventNames[static_cast<int>(event.type)] + " (" + std::to_string(event.a) + ", " +
                std::to_string(event.b) + ", " + std::to_string(event.c) + ", " +
                std::to_string(event.d) + ", \"" + visible(event.name) + "\")\n";
    text += "calls:\n";
    for (const Call& made : run.history.calls) {
        text += "  " + std::to_string(made.number) + " " + kindName(made.kind) + " in ns " +
                std::to_string(made.nsBefore);
        if (made.handle >= 0)
            text += " handle " + std::to_string(made.handle) + " (ns " +
                    std::to_string(made.handleNs) + ")";
        if (!made.entry.empty())
            text += " \"" + visible(made.entry) + "\"";
        if (made.kind == CallKind::GetLink || made.kind == CallKind::ListAddresses)
            text += " index " + std::to_string(made.index);
        if (made.kind == CallKind::NamespaceId && made.ok)
            text += " -> " + std::to_string(made.index);
        if (!made.ok)
            text += std::string(made.injected ? " FAILED (injected): " : " failed: ") + made.error;
        for (const Listed& listed : made.links)
            text += "\n      " + visible(listed.record.name) + " " +
                    std::to_string(listed.record.index) + " parent " +
                    std::to_string(listed.record.parentIndex) +
                    (listed.record.linkNetnsId
                         ? " netnsid " + std::to_string(*listed.record.linkNetnsId)
                         : std::string()) +
                    " [uid " + std::to_string(listed.uid) + "]";
        text += "\n";
    }
    text += "output:\n" + visible(run.output);
    return text;
}

} // namespace model

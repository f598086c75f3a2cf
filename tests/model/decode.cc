/*
 * Turns any byte string into a world, an output setup and a list of timed events, and writes such
 * byte strings from named parts. decode reads two header bytes and then tagged records until the
 * input runs out, taking each field through Reader, which gives zeros past the end. Script's
 * methods append the same records, field by field in the order decode reads them, so a change to a
 * record has to be made on both sides. Numbers are reduced by modulo rather than refused, which
 * keeps most random inputs meaningful.
 */
#include <sys/socket.h>

#include "scenario.h"

namespace model {

namespace {

// What a byte outside printable ASCII stands for in a name (byte % 16). A
// link name holds no whitespace (the kernel refuses it), so its table has
// other controls where the entries' has tabs and line breaks.
constexpr std::string_view kEntryPieces[16] = {
    "0",    "\x1b[31m", "\x07", "\x7f", "\x9b", "\xff", "\xc2\x9b", "\xc3\xa9", "\xe2\x80\x94",
    "\x1b", "\t",       "\n",   "\r",   " as ", "?",    "%s"};
// The position in the table is what an encoded name stores, so moving a piece changes the meaning
// of inputs already kept. Pieces that begin with a printable character, such as "0", "as" and
// "%s", are reached only from raw bytes: Script::name writes such text as plain characters.
constexpr std::string_view kLinkPieces[16] = {
    "0",    "\x1b[31m", "\x07", "\x7f", "\x9b", "\xff", "\xc2\x9b", "\xc3\xa9", "\xe2\x80\x94",
    "\x1b", "\x01",     "\x1f", "\x0e", "as",   "?",    "%s"};
constexpr std::size_t kLinkNameMax = 15; // IFNAMSIZ less its NUL
// Counted in bytes of the finished name. It is needed beside the limit on the length byte because
// one input byte can add a five-byte piece: 23 of them would make 115 bytes.
constexpr std::size_t kEntryNameMax = 40;
// Chosen by three bits of a state byte, so the table has to keep eight rows. It holds both ends of
// the 32-bit range, 0 and 4294967295.
constexpr std::uint32_t kMtus[8] = {1500, 65536, 9000, 0, 1280, 1450, 4294967295u, 68};
// None of these is exactly "veth"; the last two come close, by an extra letter and by case.
constexpr const char* kOtherKindNames[kOtherKinds] = {"device", "macvlan", "vlan",
                                                      "bridge", "vethx",   "Veth"};

// DEL (0x7f) is left out with the controls, so it and the bytes from 0x80 up go through the piece
// tables.
bool printable(std::uint8_t byte) {
    return byte >= 0x20 && byte < 0x7f;
}

// A cursor that cannot fail: a record cut short by the end of the input still decodes, its
// remaining fields read as 0. It only views the bytes, which must outlive it.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool done() const { return at_ >= bytes_.size(); }
    std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

    // Reads a length byte and then that many input bytes. The length counts input bytes, not
    // characters of the name: 3, 'a', 'b', 0x81 gives "ab" followed by the five-byte colour
    // sequence, as 0x81 % 16 is 1.
    std::string name(bool entry, bool mayBeEmpty = false) {
        const std::size_t length = byte() % (entry ? 24u : 16u);
        const std::size_t limit = entry ? kEntryNameMax : kLinkNameMax;
        std::string name;
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t b = byte();
            std::string piece;
            if (printable(b)) {
                // A slash would split a path, and a link name may not hold one either; the space
                // is replaced for links alone.
                char c = static_cast<char>(b);
                if (c == '/' || (!entry && c == ' '))
                    c = '_';
                // The kernel refuses a colon in a link name as it does a slash.
                if (!entry && c == ':')
                    c = '-';
                piece = std::string(1, c);
            } else {
                piece = std::string((entry ? kEntryPieces : kLinkPieces)[b % 16u]);
            }
            // A piece that does not fit is dropped whole, so a multi-byte character or escape
            // sequence is never cut, and a shorter piece after it may still fit. With 12 bytes of
            // a link name filled, the colour sequence is skipped (17 > 15) but a following 'a' is
            // taken.
            if (name.size() + piece.size() <= limit)
                name += piece;
        }
        // Has to come before the fallbacks below, which would turn the empty name into a real one.
        if (mayBeEmpty && name.empty())
            return name;
        if (name.empty() && !entry)
            name.push_back('x');
        // "." and ".." are directory names, not entries, and are refused for links: they become
        // ".e" and "..e". An empty entry name becomes "e".
        if (name.empty() || name == "." || name == "..")
            name += "e";
        return name;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Byte 0 gives a link without an address; any other gives six bytes, 02:00:00:00:00:NN, so two
// links given the same byte share an address. The explicit length 5 is needed because the literal
// holds NULs, at the first of which a plain conversion would stop.
std::string hardwareAddress(std::uint8_t byte) {
    if (byte == 0)
        return {};
    return std::string("\x02\x00\x00\x00\x00", 5) + static_cast<char>(byte);
}

// Bit 0 is up, bits 1 to 3 pick the MTU: state 0x05 is up with row 2, 9000. Higher bits are
// ignored, which lets a pair keep its second end in the upper half of the byte.
void applyState(Link& link, std::uint8_t state) {
    link.up = (state & 1) != 0;
    link.mtu = kMtus[(state >> 1) % 8];
}

// Refers only to namespaces already decoded: with three of them byte 7 means number 1, and one
// added by a later record is out of reach. The world must hold at least one.
int namespaceOf(const World& world, std::uint8_t byte) {
    return byte % static_cast<int>(world.namespaces.size());
}

// A link index: 0 asks for the next free one.
std::int32_t indexOf(std::uint8_t byte) {
    return byte;
}

} // namespace

// decode picks a row by modulo of the table's size, so adding or moving rows changes the setup
// that a kept input runs with.
const std::vector<OutputSetup>& outputs() {
    // What README's colour rules give for each: the profile, and whether
    // names are shown as on a terminal. True colour prints the same palette
    // colours as 256 colours. Colour forced into a pipe is meant for a
    // terminal behind a pager: names are shown as on one.
    static const std::vector<OutputSetup> setups = {
        {false, {}, Colours::None, false, "a pipe"},
        {false, {{"CLICOLOR_FORCE", "1"}}, Colours::Basic16, true, "a pipe, colour forced"},
        {true, {{"TERM", "xterm-256color"}}, Colours::Palette256, true, "xterm-256color"},
        {true,
         {{"COLORTERM", "truecolor"}, {"TERM", "xterm"}},
         Colours::Palette256,
         true,
         "true colour"},
        {true, {{"TERM", "xterm"}}, Colours::Basic16, true, "xterm"},
        {true, {{"TERM", "dumb"}}, Colours::None, true, "a dumb terminal"},
        {true,
         {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}},
         Colours::None,
         true,
         "a terminal, NO_COLOR"},
        {true, {{"CI", "true"}, {"TERM", "xterm-256color"}}, Colours::None, true, "CI"},
        {false,
         {{"CI", "true"}, {"CLICOLOR_FORCE", "1"}},
         Colours::Basic16,
         true,
         "CI, colour forced"},
        {true,
         {{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}},
         Colours::Palette256,
         true,
         "CLICOLOR=0 overridden"},
        {false,
         {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}},
         Colours::None,
         true,
         "a pipe, NO_COLOR and colour forced"},
        {true, {{"GOOGLE_CLOUD_SHELL", "true"}}, Colours::Palette256, true, "Cloud Shell"},
        {true,
         {{"COLORTERM", "yes"}, {"TERM", "dumb"}},
         Colours::Palette256,
         true,
         "COLORTERM=yes"},
        {true,
         {{"TERM", "screen-256color"}, {"COLORTERM", "truecolor"}},
         Colours::Palette256,
         true,
         "screen"},
        {false,
         {{"CLICOLOR_FORCE", "0"}, {"TERM", "xterm-256color"}},
         Colours::None,
         false,
         "a pipe, CLICOLOR_FORCE=0"},
        {true, {{"TERM", "xterm-color"}}, Colours::Basic16, true, "xterm-color"},
        {true, {{"CLICOLOR", "0"}, {"TERM", "xterm-256color"}}, Colours::None, true, "CLICOLOR=0"},
    };
    return setups;
}

Scenario decode(std::span<const std::uint8_t> bytes) {
    Scenario scenario;
    World& world = scenario.world;
    Reader in(bytes);
    // Zero bits mean an ordinary system. The two directory bits hold one state: 0x04 is missing,
    // 0x08 unreadable, and 0 or 0x0c neither, so both can't be set at once. The /proc fault needs
    // both of its bits.
    const std::uint8_t kernel = in.byte();
    world.reportsIds = (kernel & 1) == 0;
    world.mayEnter = (kernel & 2) == 0;
    world.directoryMissing = (kernel & 0x0c) == 0x04;
    world.directoryUnreadable = (kernel & 0x0c) == 0x08;
    world.procMissing = (kernel & 0x30) == 0x30;
    scenario.output = in.byte() % outputs().size();

    while (!in.done()) {
        switch (in.byte() % 7) {
        case 0: {
            const std::uint8_t flags = in.byte();
            // The flags are read before the world can refuse the namespace, so the next record
            // starts at the same byte either way.
            const int ns = world.addNamespace();
            if (ns < 0)
                break;
            Namespace& space = world.namespaces[static_cast<std::size_t>(ns)];
            space.heldByProcess = (flags & 1) == 0;
            space.refusesEntry = (flags & 2) != 0;
            space.listingFails = (flags & 4) != 0;
            space.idsExhausted = (flags & 8) != 0;
            break;
        }
        case 1: {
            const int a = namespaceOf(world, in.byte());
            const int b = namespaceOf(world, in.byte());
            const std::int32_t indexA = indexOf(in.byte());
            const std::int32_t indexB = indexOf(in.byte());
            const std::uint8_t state = in.byte();
            Link shapeA, shapeB;
            applyState(shapeA, state);
            applyState(shapeB, static_cast<std::uint8_t>(state >> 4));
            shapeA.hardwareAddress = hardwareAddress(in.byte());
            shapeB.hardwareAddress = hardwareAddress(in.byte());
            // Each field is read in a statement of its own: the order in which a call's arguments
            // are evaluated is not fixed, and reads placed there could swap.
            std::string nameA = in.name(false);
            std::string nameB = in.name(false);
            world.addPair(a, indexA, std::move(nameA), b, indexB, std::move(nameB), shapeA, shapeB);
            break;
        }
        case 2: {
            const int ns = namespaceOf(world, in.byte());
            const std::int32_t index = indexOf(in.byte());
            Link link;
            link.kind = kOtherKindNames[in.byte() % kOtherKinds];
            link.parentIndex = in.byte();
            const std::uint8_t parentNs = in.byte();
            // The upper half of the byte's range means no parent namespace; Script::link writes
            // 0x80 for it.
            link.parentNamespace = parentNs >= 0x80 ? -1 : namespaceOf(world, parentNs);
            applyState(link, in.byte());
            link.hardwareAddress = hardwareAddress(in.byte());
            link.name = in.name(false);
            world.addLink(ns, index, std::move(link));
            break;
        }
        case 3: {
            Entry entry;
            entry.type = static_cast<EntryType>(in.byte() % kEntryTypes);
            // Read for every type, also those without a target, so that the record keeps one
            // shape.
            entry.target = namespaceOf(world, in.byte());
            const std::uint8_t flags = in.byte();
            entry.unopenable = (flags & 1) != 0;
            entry.vanishes = (flags & 2) != 0;
            entry.statusFails = (flags & 4) != 0;
            entry.name = in.name(true);
            world.addEntry(std::move(entry));
            break;
        }
        case 4: {
            const int ns = namespaceOf(world, in.byte());
            const int other = namespaceOf(world, in.byte());
            world.assignId(ns, other, in.byte() % 16);
            break;
        }
        case 5: {
            const int ns = namespaceOf(world, in.byte());
            const std::uint8_t slot = in.byte();
            const std::uint8_t form = in.byte() % 4;
            // The braces matter: an initialiser list is evaluated from left to right, so the four
            // reads keep their order.
            std::array<std::uint8_t, 4> address{in.byte(), in.byte(), in.byte(), in.byte()};
            const std::uint8_t prefix = in.byte();
            const auto& links = world.namespaces[static_cast<std::size_t>(ns)].links;
            // Checked after all fields are read, to stay in step with the input, and before the
            // modulo by the number of links below, which must not be zero.
            if (links.empty() || world.addresses.size() >= 64)
                break;
            lslink::kernel::AddressRecord record;
            // Form 0 is an IPv4 record, 1 an IPv6 one, 2 an IPv4 record without an address, 3 one
            // with -1 for its mask. The modulo keeps other prefixes in range: 200 becomes 2 for
            // IPv4 and 71 for IPv6.
            record.family = form == 1 ? AF_INET6 : AF_INET;
            record.hasAddress = form != 2;
            record.addressSize = form == 1 ? 16 : 4;
            std::copy(address.begin(), address.end(), record.address.begin());
            record.maskBits = form == 3 ? -1 : prefix % (form == 1 ? 129 : 33);
            world.addAddress(links[slot % links.size()].uid, record);
            break;
        }
        case 6: {
            Event event;
            // The operands are kept as raw bytes. They are reduced when the event fires, because
            // the number of links and entries may have changed by then.
            event.at = in.byte();
            event.type = static_cast<EventType>(in.byte() % kEventTypes);
            event.a = in.byte();
            event.b = in.byte();
            event.c = in.byte();
            event.d = in.byte();
            // Empty stands for the old name.
            std::string name = in.name(false, true);
            event.name = std::move(name);
            // An event over the limit is still read to its end and then dropped, so records after
            // it decode as before.
            if (scenario.events.size() < kMaxEvents)
                scenario.events.push_back(std::move(event));
            break;
        }
        }
    }
    // Runs once, after the last record, so that it judges the finished world and not one whose
    // later entries are still to come.
    world.collect();
    return scenario;
}

// Script: the same format, written.

Script& Script::kernel(bool reportsIds, bool mayEnter, bool directoryMissing,
                       bool directoryUnreadable, bool procMissing) {
    // The reverse of decode's first byte. A missing directory wins over an unreadable one, as the
    // two share one pair of bits.
    std::uint8_t flags = 0;
    flags |= reportsIds ? 0 : 1;
    flags |= mayEnter ? 0 : 2;
    flags |= directoryMissing ? 0x04 : directoryUnreadable ? 0x08 : 0;
    flags |= procMissing ? 0x30 : 0;
    // Written in place, not appended: the header bytes are there from the start, so this may be
    // called at any point of the script.
    bytes_[0] = flags;
    return *this;
}

Script& Script::output(std::size_t setup) {
    bytes_[1] = static_cast<std::uint8_t>(setup);
    return *this;
}

// The number returned is counted here, not read back from a world, so it is right only while the
// world still accepts namespaces.
int Script::ns(bool heldByProcess, bool refusesEntry, bool listingFails, bool idsExhausted) {
    bytes_.push_back(0);
    bytes_.push_back(static_cast<std::uint8_t>((heldByProcess ? 0 : 1) | (refusesEntry ? 2 : 0) |
                                               (listingFails ? 4 : 0) | (idsExhausted ? 8 : 0)));
    return namespaces_++;
}

namespace {

// mtu is a row of kMtus, not a size, and must stay within 0 to 7: a larger one would spill into
// the other end's half of a pair's byte.
std::uint8_t stateByte(Script::State state) {
    return static_cast<std::uint8_t>((state.up ? 1 : 0) | (state.mtu << 1));
}

} // namespace

Script& Script::pair(int nsA, int indexA, std::string_view nameA, int nsB, int indexB,
                     std::string_view nameB, int hwA, int hwB, State state) {
    const std::uint8_t s = stateByte(state);
    // Both ends get the same state: up with row 2 is 0x05, written as 0x55.
    for (int b : {1, nsA, nsB, indexA, indexB, s | (s << 4), hwA, hwB})
        bytes_.push_back(static_cast<std::uint8_t>(b));
    name(nameA, false);
    name(nameB, false);
    return *this;
}

Script& Script::link(int ns, int index, int kind, int parentIndex, int parentNs,
                     std::string_view linkName, int hw, State state) {
    for (int b : {2, ns, index, kind, parentIndex, parentNs < 0 ? 0x80 : parentNs,
                  static_cast<int>(stateByte(state)), hw})
        bytes_.push_back(static_cast<std::uint8_t>(b));
    name(linkName, false);
    return *this;
}

Script& Script::entry(std::string_view entryName, EntryType type, int target, bool unopenable,
                      bool vanishes, bool statusFails) {
    for (int b : {3, static_cast<int>(type), target,
                  (unopenable ? 1 : 0) | (vanishes ? 2 : 0) | (statusFails ? 4 : 0)})
        bytes_.push_back(static_cast<std::uint8_t>(b));
    name(entryName, true);
    return *this;
}

Script& Script::id(int ns, int other, int value) {
    for (int b : {4, ns, other, value})
        bytes_.push_back(static_cast<std::uint8_t>(b));
    return *this;
}

// slot is a position in the namespace's list of links, not a link index, so the links have to be
// written before their addresses.
Script& Script::address(int ns, int slot, int form, std::array<std::uint8_t, 4> address,
                        int prefix) {
    for (int b : {5, ns, slot, form, int(address[0]), int(address[1]), int(address[2]),
                  int(address[3]), prefix})
        bytes_.push_back(static_cast<std::uint8_t>(b));
    return *this;
}

Script& Script::event(int at, EventType type, int a, int b, int c, int d,
                      std::string_view eventName) {
    for (int x : {6, at, static_cast<int>(type), a, b, c, d})
        bytes_.push_back(static_cast<std::uint8_t>(x));
    name(eventName, false);
    return *this;
}

// Printable ASCII stands for itself; anything else is written as the byte
// of the piece it begins.
void Script::name(std::string_view text, bool entry) {
    // Collected first because the length byte goes ahead of the text and is known only at the end.
    std::vector<std::uint8_t> encoded;
    while (!text.empty()) {
        const auto byte = static_cast<std::uint8_t>(text.front());
        if (printable(byte)) {
            encoded.push_back(byte);
            text.remove_prefix(1);
            continue;
        }
        // The longest match wins, so the colour sequence takes one encoded byte instead of an ESC
        // and four characters: "a", the sequence and "b" become 0x61, 0x81, 0x62.
        std::size_t best = 0, bestLength = 0;
        for (std::size_t k = 1; k < 16; ++k) {
            const std::string_view piece = (entry ? kEntryPieces : kLinkPieces)[k];
            if (!piece.empty() && !printable(static_cast<std::uint8_t>(piece.front())) &&
                text.starts_with(piece) && piece.size() > bestLength)
                best = k, bestLength = piece.size();
        }
        if (bestLength == 0) {
            text.remove_prefix(1); // not one of the pieces: left out
            continue;
        }
        // The high bit keeps the byte out of the printable range, and as 0x80 is a multiple of 16
        // the reader's modulo gives the row back.
        encoded.push_back(static_cast<std::uint8_t>(0x80 | best));
        text.remove_prefix(bestLength);
    }
    // Has to stay below the reader's modulo, so at most 23 for an entry and 15 for a link. A
    // length of 24 would read as 0, and the name's bytes would then be taken for records.
    bytes_.push_back(static_cast<std::uint8_t>(encoded.size()));
    bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
}

} // namespace model

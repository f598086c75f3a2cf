// A scenario: a world, the events that happen in it while the report runs,
// and the standard output the report writes to. The fuzzer's bytes decode
// into one (decode); Script writes the same bytes from readable calls, for
// the named worlds and the seeds of the corpus.
//
// The bytes: one of kernel flags, one choosing the output (kOutputs), then
// commands, each an opcode and its arguments (bytes past the end read as
// 0):
//   0 namespace    flags (1 not held by a process, 2 refuses entry,
//                  4 its listings fail, 8 cannot assign ids)
//   1 veth pair    ns A, ns B, index A, index B, state, hw A, hw B, name A, name B
//   2 other link   ns, index, kind, parent index, parent ns (>= 0x80: its own),
//                  state, hw, name
//   3 entry        type, target ns, flags (1 unopenable, 2 vanishes,
//                  4 status read fails), name
//   4 id           ns, other ns, id
//   5 address      ns, link slot, form, 4 address bytes, prefix length
//   6 event        call number, type, a, b, c, d, name
// A name is a length and that many bytes; printable ASCII stands for
// itself, and every other byte for one of a few pieces: escape sequences,
// C1 controls, bytes outside UTF-8, and in entry names tabs, line breaks
// and " as ". A state byte: bit 0 up, the rest an MTU from a table. A
// hardware address byte: 0 for none, else 02:00:00:00:00:byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "world.h"

namespace model {

enum class EventType : std::uint8_t {
    DeleteLink,   // a: ns, b: link slot
    RenameLink,   // a, b, name
    RemakeLink,   // a, b; c: the new peer's ns (low 3 bits), 8 keep the hw address,
                  // 16 give the peer its old index; d: its index or hw byte; name
                  // (empty: keep the name). The link is made again at its index.
    MoveEnd,      // a, b; c: the namespace it moves to
    RemoveEntry,  // a: entry
    RepointEntry, // a: entry; b: type; c: target ns
    AssignId,     // a: ns, b: other ns, c: id
    ProcessExits, // a: ns
    FailCall,     // a: the error's text (kFailureTexts)
    ChangeState,  // a, b: up toggled, MTU changed
};
inline constexpr int kEventTypes = 10;

// What happens before the call with that number (the first call is 1); a
// FailCall makes that call fail instead.
struct Event {
    int at = 0;
    EventType type = EventType::FailCall;
    int a = 0, b = 0, c = 0, d = 0;
    std::string name;
};

// The texts of injected failures.
inline constexpr std::string_view kFailureTexts[] = {
    "permission denied",
    "invalid argument",
    "no such file or directory",
    "operation not supported",
    "results may be incomplete or inconsistent",
    "resource temporarily unavailable",
    "cannot allocate memory",
    "no such device",
};

// Standard output: whether it is a terminal, the colour variables, and what
// README says comes of them.
enum class Colours { None, Basic16, Palette256 }; // true colour prints as 256 colours here
struct OutputSetup {
    bool terminal = false;
    std::vector<std::pair<const char*, const char*>> environment;
    Colours colours = Colours::None;
    bool namesForTerminal = false; // every control character in names shown as "?"
    const char* what = "";
};
const std::vector<OutputSetup>& outputs();

struct Scenario {
    World world;
    std::vector<Event> events; // in the order they were given
    std::size_t output = 0;    // index into outputs()
};

Scenario decode(std::span<const std::uint8_t> bytes);

// Writes the bytes that decode reads; each call is one command. Namespace
// 0 is the start; ns() returns the number of the next one.
class Script {
  public:
    struct State {
        bool up = false;
        int mtu = 0; // index into the MTU table: 0 1500, 1 65536, 2 9000, 3 0, ...
    };
    Script& kernel(bool reportsIds = true, bool mayEnter = true, bool directoryMissing = false,
                   bool directoryUnreadable = false, bool procMissing = false);
    Script& output(std::size_t setup);
    int ns(bool heldByProcess = true, bool refusesEntry = false, bool listingFails = false,
           bool idsExhausted = false);
    Script& pair(int nsA, int indexA, std::string_view nameA, int nsB, int indexB,
                 std::string_view nameB, int hwA = 0, int hwB = 0, State state = {true, 0});
    Script& link(int ns, int index, int kind, int parentIndex, int parentNs, std::string_view name,
                 int hw = 0, State state = {true, 0});
    Script& entry(std::string_view name, EntryType type, int target = 0, bool unopenable = false,
                  bool vanishes = false, bool statusFails = false);
    Script& id(int ns, int other, int value);
    Script& address(int ns, int slot, int form, std::array<std::uint8_t, 4> address, int prefix);
    Script& event(int at, EventType type, int a = 0, int b = 0, int c = 0, int d = 0,
                  std::string_view name = {});
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    void name(std::string_view text, bool entry);
    std::vector<std::uint8_t> bytes_ = {0, 0};
    int namespaces_ = 1;
};

// The kinds of other links (index into the table of the decoder): 0 device,
// 1 macvlan, 2 vlan, 3 bridge, 4 "vethx", 5 "Veth".
inline constexpr int kOtherKinds = 6;

} // namespace model

// What the rules of README allow the report to print for each link, derived
// from the history of the world alone: who each link's other end truly is,
// where it was each time the report looked, and what changed or failed on
// the way. It shares nothing with the report but the types of the records;
// in particular it knows nothing of how the report searches.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model_system.h"
#include "scenario.h"

namespace model {

struct Allowed {
    // Names that may follow "Likely peer:".
    std::set<std::string> localPeers;
    // (entry, name) pairs that may follow "Peer in namespace:": the entry,
    // when the report looked through it, named the namespace of the link's
    // other end, and the other end had that name there.
    std::set<std::pair<std::string, std::string>> namedPeers;
    // The block's listing of the directory could not be made: the directory
    // missing or unreadable, an entry's status unreadable, or a failure
    // injected.
    bool directoryFailed = false;
    std::optional<std::string> restoreError; // the move back into the start failed so
    // Liveness: what the block must say, when nothing changed or failed.
    enum class Must { Nothing, Local, Named, SomePeer } must = Must::Nothing;
    std::string mustEntry, mustPeer;
};

class Oracle {
  public:
    Oracle(const Scenario& scenario, const History& history);

    // The first call to open the thread's namespace, and the start listing
    // (the first listing of links that succeeded): -1 when not made.
    int openCall() const { return openCall_; }
    int listingCall() const { return listingCall_; }
    const std::vector<Listed>& listed() const;

    // The block of the k-th listed link, whose calls are those numbered
    // after..until.
    Allowed block(std::size_t k, int after, int until) const;
    // Whether, as the call left it, the starting namespace had at the k-th
    // listed link's index a link with its listed name, hardware address,
    // parent index and netnsid.
    bool sameAsListed(std::size_t k, int call) const;

  private:
    void liveness(std::size_t k, int after, int until, Allowed& allowed) const;

    const Scenario& scenario_;
    const History& history_;
    int openCall_ = -1;
    int listingCall_ = -1;
    int origin_ = -1; // the handle on the starting namespace
};

} // namespace model

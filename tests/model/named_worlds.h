// Worlds with names: the settings the report meets in practice, written as
// scenarios of the model, each with the report it must print. The unit
// tests run them; they are also seeds of the fuzzer's corpus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model_system.h"
#include "scenario.h"

namespace model {

struct NamedWorld {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string expected; // the report
};

std::vector<NamedWorld> namedWorlds();

// The number of the call of that kind, the occurrence-th one counted from
// 1, when the scenario runs as it is: how a world with an event finds,
// by a dry run, the moment to make it; 0 when there is none.
int callNumber(const std::vector<std::uint8_t>& bytes, CallKind kind, int occurrence);

} // namespace model

// Runs the report on a scenario, in memory: the ModelSystem over a copy of
// its world, and an Output whose sink, environment and terminal are the
// scenario's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model_system.h"
#include "scenario.h"

namespace model {

struct Write {
    std::size_t offset = 0; // of its first byte in the output
    int callsBefore = 0;    // calls of the system made before it
};

struct Run {
    std::string output;
    std::vector<Write> writes;
    int terminalTests = 0;
    History history;
    std::size_t handlesOpen = 0; // after the report returned
    int finalNamespace = kStart;
};

Run runScenario(const Scenario& scenario);

} // namespace model

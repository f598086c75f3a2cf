// The properties that every report must have, whatever the world, checked
// against a run: safety (no peer printed that is not the link's other
// end), liveness (the other end found when nothing stood in the way),
// balance (the thread back home, every handle closed) and form (every line
// one of the report's, and no control byte but the report's own colours).
// Each check is written beside the rule of README it holds the report to.
#pragma once

#include <string>
#include <vector>

#include "run.h"
#include "scenario.h"

namespace model {

// The properties the run breaks, each as one line; none for a good run.
std::vector<std::string> checkRun(const Scenario& scenario, const Run& run);

// The scenario, its history and the output, for a person to read.
std::string describe(const Scenario& scenario, const Run& run);

} // namespace model

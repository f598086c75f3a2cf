// The named worlds (named_worlds.cc) run through the whole report: each
// prints its expected report, and holds every property of the fuzzer.
#include <gtest/gtest.h>

#include <ostream>

#include "named_worlds.h"
#include "properties.h"
#include "run.h"

namespace model {

// Names the case in the test's name, not its bytes.
void PrintTo(const NamedWorld& world, std::ostream* os) {
    *os << world.name;
}

} // namespace model

namespace {

class World : public testing::TestWithParam<model::NamedWorld> {};

// Prints its expected report.
TEST_P(World, Report) {
    const model::NamedWorld& world = GetParam();
    const model::Scenario scenario = model::decode(world.bytes);
    const model::Run run = model::runScenario(scenario);
    EXPECT_EQ(run.output, world.expected) << model::describe(scenario, run);
    EXPECT_EQ(model::checkRun(scenario, run), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(, World, testing::ValuesIn(model::namedWorlds()),
                         [](const testing::TestParamInfo<model::NamedWorld>& param) {
                             return param.param.name;
                         });

} // namespace

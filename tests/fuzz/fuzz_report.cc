// Fuzz target: the whole report against a model of the world. The bytes
// decode into a world of at most 8 namespaces, 16 links each, 12 entries
// and 16 events between calls (tests/model/scenario.h); the report runs on
// it in memory, and every property of tests/model/properties.cc is checked.
#include <cstdint>
#include <cstdio>

#include "model/properties.h"
#include "model/run.h"
#include "model/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const model::Scenario scenario = model::decode({data, size});
    const model::Run run = model::runScenario(scenario);
    const std::vector<std::string> broken = model::checkRun(scenario, run);
    if (broken.empty())
        return 0;
    std::fprintf(stderr, "%s\n", model::describe(scenario, run).c_str());
    for (const std::string& property : broken)
        std::fprintf(stderr, "broken: %s\n", property.c_str());
    __builtin_trap();
}

/*
 * Plays one scenario through the report in memory, copying its world so that the scenario stays as
 * given, collecting each write through the sink, and then taking the open handles, the final
 * namespace and the history from what the model is left with.
 */
#include "run.h"

#include <string_view>

#include "report/output.h"
#include "report/report.h"

namespace model {

// Once the report has written, the environment and the terminal answer
// otherwise: a profile chosen again later would show in the output.
Run runScenario(const Scenario& scenario) {
    const OutputSetup& setup = outputs()[scenario.output];
    static const std::vector<std::pair<const char*, const char*>> colourLater = {
        {"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}};
    static const std::vector<std::pair<const char*, const char*>> noColourLater = {
        {"NO_COLOR", "1"}};
    const auto& later = setup.colours == Colours::None ? colourLater : noColourLater;

    Run run;
    World world = scenario.world;
    ModelSystem system(world, scenario.events);
    bool written = false;
    lslink::report::Output out(
        [&](std::string_view bytes) {
            // Recorded before the bytes are appended, so the offset is that of the write's first
            // byte: writes of 10 and 5 bytes get offsets 0 and 10.
            run.writes.push_back({run.output.size(), system.callsMade()});
            run.output += bytes;
            written = true;
        },
        [&](const char* name) -> std::string_view {
            for (const auto& [variable, value] : written ? later : setup.environment)
                if (std::string_view(variable) == name)
                    return value;
            // A variable missing from the table reads as empty.
            return {};
        },
        [&] { return ++run.terminalTests == 1 ? setup.terminal : !setup.terminal; });
    lslink::report::runReport(out, system);
    run.handlesOpen = system.handlesOpen();
    run.finalNamespace = world.current;
    run.history = system.takeHistory();
    return run;
}

} // namespace model

// Writes seeds for the report's fuzzer into a folder: the named worlds, and
// each of them again with one thing happening at each of its calls in
// turn (a failure injected, or a change from a fixed pseudo-random
// choice), on other kernels and outputs. tests/fuzz/make-report-corpus.sh
// fuzzes from them and keeps the inputs that reach new code.
//   model_seeds FOLDER
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "named_worlds.h"
#include "run.h"

namespace {

void write(const std::string& folder, const std::string& name,
           const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> withEvent(std::vector<std::uint8_t> bytes, int at, model::EventType type,
                                    int a, int b, int c, int d) {
    for (int x : {6, at, static_cast<int>(type), a, b, c, d, 0})
        bytes.push_back(static_cast<std::uint8_t>(x));
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: model_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::mt19937 random(1);
    const auto any = [&](int bound) {
        return static_cast<int>(random() % static_cast<unsigned>(bound));
    };
    int written = 0;
    for (const model::NamedWorld& world : model::namedWorlds()) {
        write(folder, world.name, world.bytes);
        ++written;
        const model::Scenario scenario = model::decode(world.bytes);
        const int calls = static_cast<int>(model::runScenario(scenario).history.calls.size());
        const int namespaces = static_cast<int>(scenario.world.namespaces.size());
        for (int at = 1; at <= calls; ++at) {
            const std::string stem = world.name + "-" + std::to_string(at);
            write(folder, stem + "-fail",
                  withEvent(world.bytes, at, model::EventType::FailCall, at, 0, 0, 0));
            for (int k = 0; k < 2; ++k) {
                const auto type = static_cast<model::EventType>(any(model::kEventTypes - 2));
                write(
                    folder, stem + "-change" + std::to_string(k),
                    withEvent(world.bytes, at, type, any(namespaces), any(16), any(256), any(256)));
            }
            written += 3;
        }
        // The same world on a kernel without netnsids, without the
        // privilege to enter namespaces, and on every output.
        for (const int kernel : {0x01, 0x02, 0x04, 0x08, 0x30}) {
            std::vector<std::uint8_t> bytes = world.bytes;
            bytes[0] = static_cast<std::uint8_t>(kernel);
            write(folder, world.name + "-kernel" + std::to_string(kernel), bytes);
            ++written;
        }
        for (std::size_t setup = 0; setup < model::outputs().size(); ++setup) {
            std::vector<std::uint8_t> bytes = world.bytes;
            bytes[1] = static_cast<std::uint8_t>(setup);
            write(folder, world.name + "-output" + std::to_string(setup), bytes);
            ++written;
        }
    }
    std::printf("%d seeds written\n", written);
    return 0;
}

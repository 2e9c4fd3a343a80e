// tarnwick-rules-check FILE...: loads each rules document as the app would and
// prints one line per file: "<file>: ok (<knobs> knobs, <rules> rules, <tiers>
// tiers)" or "<file>: <the loader's message>". Exits 1 when any file is refused.

#include <fmt/core.h>

#include <cstdio>
#include <exception>

#include "autoconfig/AutoConfigShared.hpp"

int main(int argc, char** argv) {
    using namespace tarnwick;
    if (argc < 2) {
        fmt::print(stderr, "usage: tarnwick-rules-check FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            auto engine = TarnAutoConfig::loadRulesDocument(argv[i]);
            fmt::print("{}: ok ({} knobs, {} rules, {} tiers)\n", argv[i], engine.registry.entries.size(),
                       engine.rules.size(), engine.tiers.size());
        } catch (const std::exception& error) {
            fmt::print("{}: {}\n", argv[i], error.what());
            status = 1;
        }
    }
    return status;
}

/*
 * Supplies two starting documents, one read from the source tree and one written out in code, and
 * reduces a load to a single text, so that tests can alter plain JSON and compare the outcome.
 */
#include "tests/autoconfig/AutoConfigTestSupport.hpp"

#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

nlohmann::json shippedRulesJson() {
    return nlohmann::json::parse(readFile(inSource("resources/auto-config/rules.v1.json")));
}

// These values must stay equal to the registry defaults, because the loader refuses an
// unconditional rule that differs from one or leaves a knob out.
nlohmann::json baselineSet() {
    return {{"transport", "tiles"},  {"deepColour", "sdr"},  {"tileBands", 4},       {"captureQueueDepth", 8},
            {"captureMaxFPS", 120},  {"vdRefresh", 60},      {"presentMode", "fast:1+lock pfull"},
            {"keepWarm", true},      {"partialPresents", "pfull"}, {"scrollCopy", true}, {"sidewaysCopies", false},
            {"copyAhead", false},    {"encryption", true},   {"cursorLane", "UDP"}};
}

nlohmann::json rulesOnlyDocument() {
    return {{"version", 1},
            {"rules",
             nlohmann::json::array({{{"id", "default.all"},
                                     {"when", nlohmann::json::object()},
                                     {"set", baselineSet()},
                                     {"reason", "Defaults."},
                                     {"evidence", "E1"}}})}};
}

// Goes through text and bytes so that the real parser runs too. Exceptions outside TarnwickError
// pass through and fail the test.
std::string verdict(const nlohmann::json& document) {
    try {
        TarnAutoConfig::load(bytesOf(document.dump()));
        return "loaded";
    } catch (const TarnwickError& error) {
        return error.what();
    }
}

}  // namespace tarnwick::testing

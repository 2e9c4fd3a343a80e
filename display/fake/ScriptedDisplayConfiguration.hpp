#pragma once
// A display configuration in memory for tests: a table of displays, a main
// display, and transactions that apply all their steps or none. Steps can be
// scripted to be refused.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/DisplayConfiguration.hpp"

namespace tarnwick {

class ScriptedDisplayConfiguration : public DisplayConfiguration {
public:
    struct Display {
        DisplayRect bounds;
        DisplayID mirrors = 0;
        bool online = true;
        bool active = true;
        bool asleep = false;
        bool builtin = false;
        std::optional<std::string> uuid;
        bool operator==(const Display&) const = default;
    };

    std::map<DisplayID, Display> displays;  // listed in id order
    DisplayID mainDisplay = 0;

    // Refusal scripts: a non-zero result for the matching step; the count says how
    // many more times (negative: always).
    struct Refusal {
        DisplayConfigurationResult result = displayConfigurationFailure;
        int times = -1;
    };
    std::optional<Refusal> refuseMirror;
    std::optional<Refusal> refuseOrigin;
    std::optional<Refusal> refuseComplete;
    int failBegins = 0;  // this many begins fail (negative: always)

    // What happened.
    int begins = 0;
    int completes = 0;
    int cancels = 0;
    std::vector<DisplayConfigureOption> completedOptions;
    std::vector<std::string> steps;  // "mirror 2 -> 1", "mirror 2 -> none", "origin 2 10,0"
    int arrangements = 0;            // arrangeDisplays() calls
    std::set<DisplayID> standingAside;  // what standsAside() answers

    void add(DisplayID id, DisplayRect bounds, bool builtin = false);

    std::vector<DisplayID> onlineDisplayIDs() override;
    DisplayID mainDisplayID() override { return mainDisplay; }
    DisplayRect bounds(DisplayID display) override;
    DisplayID mirrorsDisplay(DisplayID display) override;
    bool isInMirrorSet(DisplayID display) override;
    bool isOnline(DisplayID display) override;
    bool isActive(DisplayID display) override;
    bool isAsleep(DisplayID display) override;
    bool isBuiltin(DisplayID display) override;
    std::optional<std::string> uuidString(DisplayID display) override;
    std::unique_ptr<DisplayConfigurationTransaction> beginConfiguration() override;
    void arrangeDisplays() override { arrangements += 1; }
    bool standsAside(DisplayID display) override { return standingAside.count(display) > 0; }

private:
    class Transaction;
    static bool take(std::optional<Refusal>& refusal);
};

}  // namespace tarnwick

// The did-sets of the session's published properties: a plain store of each
// property, by whoever makes it, has the property's effect (the packet the
// iMac gets, the saved setting, the log line or the state it changes), and a
// store that restates the value does what that property's step decides.
// The setters that used to run the step themselves now run it once.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.hpp"
#include "session/SessionBrightness.hpp"
#include "session/SessionWarmth.hpp"
#include "tests/session/LooksLikeSnapshot.hpp"
#include "tests/session/SessionServicesFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class SessionPropertyDidSets : public SessionServicesFixture {
protected:
    // Every brightness and display-settings packet written so far, as
    // "<kind> <json with sorted keys>", one per packet.
    std::string sent() const {
        std::string out;
        for (const auto& packet : written()) {
            std::string kind;
            if (packet.type == MonitorPacketType::brightness) kind = "brightness";
            else if (packet.type == MonitorPacketType::displayTweaks) kind = "tweaks";
            else continue;
            const auto json = nlohmann::json::parse(packet.payload.begin(), packet.payload.end(), nullptr, false);
            if (!out.empty()) out += " | ";
            out += kind + " " + (json.is_discarded() ? std::string("<not json>") : json.dump());
        }
        return out;
    }
    std::string saved(const char* key) const {
        const auto& d = *host_.defaults;
        if (auto b = d.storedBool(key)) return *b ? "true" : "false";
        if (auto v = d.storedDouble(key)) return nlohmann::json(*v).dump();
        return d.contains(key) ? "another type" : "none";
    }
};

struct Row {
    const char* name;
    // Sets the scene (after connect; anything it sends is cleared).
    std::function<void(DisplaySenderSession&)> prepare;
    // The store under test; made twice: the change, then the repeat.
    std::function<void(DisplaySenderSession&)> store;
    // The defaults key the step writes, removed before each store; nullptr for none.
    const char* key;
    // State read after each store, beside the packets and the saved value.
    std::function<std::string(DisplaySenderSession&)> state;
    std::string onChange, onRepeat;
};

std::string none(DisplaySenderSession&) { return ""; }

MonitorDisplayProfile smoothedPointerProfile() {
    MonitorDisplayProfile p;
    p.modeWidth = 2560;
    p.modeHeight = 1440;
    p.inputGain = 1;
    p.pointerSmoothing = 1;
    return p;
}

std::string matchState(DisplaySenderSession& s) {
    return std::string("match=") + (s.tone.matchThisMacDisplayTone.get() ? "1" : "0") +
           " matched=" + (s.tone.lastMatchedDisplayTone ? "kept" : "none");
}

// The tone switches start with matching on and a tone already matched.
void matching(DisplaySenderSession& s) {
    s.tone.matchThisMacDisplayTone.set(true);
    s.tone.lastMatchedDisplayTone = DisplayToneState{false, false, 0.4};
}

TEST_F(SessionPropertyDidSets, EachStoreRunsItsPropertysStep) {
    const Row rows[] = {
        {"brightness: sent, saved and a large step logged; a restated level is sent again",
         [](auto& s) { s.tone.brightness.set(0.2); }, [](auto& s) { s.tone.brightness.set(0.8); }, kBrightnessKey,
         [](auto& s) { return "source=" + s.tone.brightnessSource; },
         "brightness {\"level\":0.8} saved=0.8 source=unknown log=[light] brightness 0.200 -> 0.800 (unknown, mode manual)",
         "brightness {\"level\":0.8} saved=0.8 source=unknown log="},
        {"brightness taken from the iMac's report: saved, not sent back",
         [](auto& s) {
             s.tone.brightness.set(0.2);
             s.tone.adoptingReportedTweaks = true;
         },
         [](auto& s) { s.tone.brightness.set(0.25); }, kBrightnessKey, none, " saved=0.25 log=", " saved=0.25 log="},
        {"the user's warmth: saved on a change only", nullptr,
         [](auto& s) { s.tone.manualNightShiftStrength.set(0.3); }, kNightShiftStrengthKey,
         [](auto& s) { return "value=" + nlohmann::json(s.tone.manualNightShiftStrength.get()).dump(); },
         " saved=0.3 value=0.3 log=", " saved=none value=0.3 log="},
        {"the user's warmth above 1 is stored again as 1", nullptr,
         [](auto& s) { s.tone.manualNightShiftStrength.set(1.7); }, kNightShiftStrengthKey,
         [](auto& s) { return "value=" + nlohmann::json(s.tone.manualNightShiftStrength.get()).dump(); },
         " saved=1.0 value=1.0 log=", " saved=1.0 value=1.0 log="},
        {"the user's warmth not a number is stored again as 0.5",
         [](auto& s) { s.tone.manualNightShiftStrength.set(0.2); },
         [](auto& s) { s.tone.manualNightShiftStrength.set(std::numeric_limits<double>::quiet_NaN()); },
         kNightShiftStrengthKey,
         [](auto& s) { return "value=" + nlohmann::json(s.tone.manualNightShiftStrength.get()).dump(); },
         " saved=0.5 value=0.5 log=", " saved=0.5 value=0.5 log="},
        {"Night Shift by hand ends matching and sends the tone, every time", matching,
         [](auto& s) { s.tone.nightShiftEnabled.set(true); }, kMatchThisMacDisplayToneKey, matchState,
         "tweaks {\"halvaneWarmth\":false,\"nightShift\":true,\"trueTone\":false} saved=false match=0 matched=none log=",
         "tweaks {\"halvaneWarmth\":false,\"nightShift\":true,\"trueTone\":false} saved=false match=0 matched=none log="},
        {"True Tone by hand ends matching and sends the tone, every time", matching,
         [](auto& s) { s.tone.trueToneEnabled.set(true); }, kMatchThisMacDisplayToneKey, matchState,
         "tweaks {\"halvaneWarmth\":false,\"nightShift\":false,\"trueTone\":true} saved=false match=0 matched=none log=",
         "tweaks {\"halvaneWarmth\":false,\"nightShift\":false,\"trueTone\":true} saved=false match=0 matched=none log="},
        {"a tone switch taken from the iMac's report neither sends nor ends matching",
         [](auto& s) {
             matching(s);
             s.tone.adoptingReportedTweaks = true;
         },
         [](auto& s) { s.tone.nightShiftEnabled.set(true); }, kMatchThisMacDisplayToneKey, matchState,
         " saved=none match=1 matched=kept log=", " saved=none match=1 matched=kept log="},
        {"a tone switch while this Mac's tone is being copied keeps matching",
         [](auto& s) {
             matching(s);
             s.tone.applyingMatchedDisplayTone = true;
         },
         [](auto& s) { s.tone.trueToneEnabled.set(true); }, kMatchThisMacDisplayToneKey, matchState,
         "tweaks {\"halvaneWarmth\":false,\"nightShift\":false,\"nightShiftStrength\":0.4,\"trueTone\":true} saved=none "
         "match=1 matched=kept log=",
         "tweaks {\"halvaneWarmth\":false,\"nightShift\":false,\"nightShiftStrength\":0.4,\"trueTone\":true} saved=none "
         "match=1 matched=kept log="},
        {"matching this Mac's tone: saved and the matched tone forgotten, every time", matching,
         [](auto& s) {
             s.tone.lastMatchedDisplayTone = DisplayToneState{true, true, 0.7};
             s.tone.matchThisMacDisplayTone.set(false);
         },
         kMatchThisMacDisplayToneKey, matchState, " saved=false match=0 matched=none log=",
         " saved=false match=0 matched=none log="},
        {"pink edges: a change settles them and sends the tone; a repeat sends nothing",
         [](auto& s) { s.receiver.receiverSupportsPinkEdges.set(true); },
         [](auto& s) { s.tone.pinkEdgesEnabled.set(true); }, nullptr,
         [](auto& s) { return std::string("settled=") + (s.tone.pinkEdgesSettled ? "1" : "0"); },
         "tweaks {\"halvaneWarmth\":false,\"nightShift\":false,\"pinkEdges\":true,\"trueTone\":false} saved=none "
         "settled=1 log=",
         " saved=none settled=1 log="},
        {"pink edges from the iMac's report: not settled, not sent",
         [](auto& s) {
             s.receiver.receiverSupportsPinkEdges.set(true);
             s.tone.adoptingReportedTweaks = true;
         },
         [](auto& s) { s.tone.pinkEdgesEnabled.set(true); }, nullptr,
         [](auto& s) { return std::string("settled=") + (s.tone.pinkEdgesSettled ? "1" : "0"); },
         " saved=none settled=0 log=", " saved=none settled=0 log="},
        {"the colour app's warmth: a change is saved and sent; a repeat does nothing", nullptr,
         [](auto& s) { s.tone.halvaneWarmth.set(true); }, kHalvaneWarmthKey, none,
         "tweaks {\"halvaneWarmth\":true,\"nightShift\":false,\"trueTone\":false} saved=true log=",
         " saved=none log="},
        {"pointer smoothing: a change goes to a receiver that smooths; a repeat does nothing",
         [](auto& s) { s.receiver.activeProfile = smoothedPointerProfile(); },
         [](auto& s) { s.pointer.pointerSmoothing.set(PointerSmoothing::on); }, nullptr, none,
         "tweaks {\"pointerSmoothingMs\":4} saved=none log=", " saved=none log="},
        {"display settings: a new size resends the mouse settings; a repeat does nothing",
         [](auto& s) {
             s.receiver.activeProfile = smoothedPointerProfile();
             s.pointer.iMacMouseGain.set(2.0);
         },
         [](auto& s) { s.forward.displaySettingsSnapshot.set(looksLike(2560, 1440)); }, nullptr, none,
         "tweaks {\"inputGain\":2.0} saved=none log=", " saved=none log="},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto& session = connect();
        if (row.prepare) row.prepare(session);
        auto run = [&] {
            clearWritten();
            if (row.key) host_.defaults->removeObject(row.key);
            LogRecorder log;
            row.store(session);
            std::string out = sent() + " saved=" + (row.key ? saved(row.key) : "none");
            const std::string state = row.state ? row.state(session) : "";
            if (!state.empty()) out += " " + state;
            std::string light;
            for (const auto& line : log.lines())
                if (auto at = line.find("[light]"); at != std::string::npos) light = line.substr(at);
            return out + " log=" + light;
        };
        EXPECT_EQ(run(), row.onChange) << "the change";
        EXPECT_EQ(run(), row.onRepeat) << "the repeat";
        TearDown();
    }
}

// The light, warmth, pointer and display setters store and leave the rest to
// the did-set: one message per call, not two.
TEST_F(SessionPropertyDidSets, SettersRunTheStepOnce) {
    struct Case {
        const char* name;
        std::function<void(DisplaySenderSession&, SessionServices&)> call;
        MonitorPacketType kind;
    };
    const Case cases[] = {
        {"brightness slider", [](auto&, auto& v) { v.light().setBrightnessFromSlider(0.2); }, MonitorPacketType::brightness},
        {"brightness key", [](auto&, auto& v) { v.light().setBrightnessFromKey(0.6); }, MonitorPacketType::brightness},
        {"Night Shift switch", [](auto&, auto& v) { v.warmth().setNightShiftEnabled(true); },
         MonitorPacketType::displayTweaks},
        {"True Tone switch", [](auto&, auto& v) { v.warmth().setTrueToneEnabled(true); },
         MonitorPacketType::displayTweaks},
        {"pink edges", [](auto&, auto& v) { v.setPinkEdgesEnabled(true); }, MonitorPacketType::displayTweaks},
        {"colour app warmth", [](auto&, auto& v) { v.setHalvaneWarmth(true); }, MonitorPacketType::displayTweaks},
        {"pointer smoothing", [](auto& s, auto&) { s.setPointerSmoothing(PointerSmoothing::on); },
         MonitorPacketType::displayTweaks},
        {"display settings", [](auto& s, auto&) { s.setDisplaySettingsSnapshot(looksLike(2560, 1440)); },
         MonitorPacketType::displayTweaks},
    };
    for (const auto& c : cases) {
        auto& session = connect();
        session.receiver.activeProfile = smoothedPointerProfile();
        session.pointer.iMacMouseGain.set(2.0);
        clearWritten();
        c.call(session, services());
        EXPECT_EQ(payloads(c.kind).size(), 1u) << c.name;
        TearDown();
    }
}

TEST_F(SessionPropertyDidSets, TheMenuToggleAndTheWarmthSetterRunTheirSteps) {
    auto& session = connect();
    for (bool on : {false, true, false}) {
        session.tone.lastMatchedDisplayTone = DisplayToneState{true, false, 0.5};
        session.setMatchThisMacDisplayTone(on);
        EXPECT_EQ(session.tone.matchThisMacDisplayTone.get(), on);
        EXPECT_EQ(host_.defaults->storedBool(kMatchThisMacDisplayToneKey), on);
        EXPECT_FALSE(session.tone.lastMatchedDisplayTone) << "the matched tone is forgotten";
    }
    services().warmth().setManualNightShiftStrength(-2.0);
    EXPECT_EQ(session.tone.manualNightShiftStrength.get(), 0.0);
    EXPECT_EQ(host_.defaults->storedDouble(kNightShiftStrengthKey), 0.0);
}

// ---- the desktop visit follows the link

TEST_F(SessionPropertyDidSets, TheDesktopVisitFollowsEachStoreOfTheConnectedFlag) {
    using Setting = SessionInputRelayPort::DesktopVisitSetting;
    std::vector<Setting> settings;
    host_.neighbours.inputRelay.configureDesktopVisit = [&](const Setting& s) { settings.push_back(s); };
    auto& session = connect();
    session.pointer.desktopSwipeKey.set("option");
    session.receiver.receiverDesktopVisitVersion = 1;
    struct Step {
        bool connected;
        Setting expected;
    };
    const Step steps[] = {
        {false, {false, "option", false}},
        {false, {false, "option", false}},
        {true, {true, "option", true}},
        {true, {true, "option", true}},
    };
    for (const auto& step : steps) {
        settings.clear();
        session.link.isConnected.set(step.connected);
        ASSERT_EQ(settings.size(), 1u) << step.connected;
        EXPECT_EQ(settings[0], step.expected) << step.connected;
    }
}

TEST_F(SessionPropertyDidSets, TheTeardownEndsTheVisitAndForgetsTheDisplaySettings) {
    using Setting = SessionInputRelayPort::DesktopVisitSetting;
    std::vector<Setting> settings;
    host_.neighbours.inputRelay.configureDesktopVisit = [&](const Setting& s) { settings.push_back(s); };
    auto& session = connect();
    session.receiver.receiverDesktopVisitVersion = 1;
    session.link.isConnected.set(true);
    ASSERT_FALSE(settings.empty());
    EXPECT_TRUE(settings.back().enabled);
    session.forward.displaySettingsSnapshot.set(looksLike(2560, 1440));
    settings.clear();

    session.teardown(std::nullopt, false, "sender_internal_stop", false, {});
    ASSERT_FALSE(settings.empty()) << "the teardown leaves the visit as it was";
    for (const auto& s : settings) EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(settings.back().leaveNormally);
    EXPECT_EQ(session.forward.displaySettingsSnapshot.get(), SessionDisplaySnapshot{});
}

}  // namespace

// The iMac's speaker volume (payload and where it lands) and the routing of
// this machine's sound to the iMac output, against outputs kept in memory.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "relays/IMacSoundRouting.hpp"
#include "relays/SoundOutputs.hpp"
#include "relays/SpeakerVolume.hpp"
#include "tests/relays/SoundOutputsContract.hpp"

using namespace tarnwick;

namespace {

// The payload is a leading 1, the mute flag, then the level scaled to 0...65535 with the high byte
// first. For 0.5 that is 32767.5, rounded to 32768, or 0x80 0x00. Levels outside 0...1 are
// clamped, and NaN becomes 0 while its mute flag is kept.
TEST(SpeakerVolume, PayloadTable) {
    struct Row {
        double volume;
        bool muted;
        Bytes want;
    };
    const Row rows[] = {
        {0.5, true, {1, 1, 0x80, 0x00}},   // 32767.5 rounds up
        {1.7, false, {1, 0, 0xFF, 0xFF}},
        {-0.3, false, {1, 0, 0, 0}},
        {std::nan(""), true, {1, 1, 0, 0}},
        {0.0, false, {1, 0, 0, 0}},
    };
    for (const Row& row : rows) EXPECT_EQ(audioVolumePayload(row.volume, row.muted), row.want) << row.volume;
}

// "Speakers" goes in first because the first output added becomes the default, which the contract
// expects at its start.
TEST(MemorySoundOutputs, KeepsTheContract) {
    MemorySoundOutputs outputs;
    outputs.addOutput("Speakers");
    outputs.addOutput(kIMacOutputUID);
    relaystest::checkSoundOutputsContract(outputs);
}

// The members that the volume uses are declared before it, since members are built in declaration
// order. The callback captures this, so a fixture has to stay where it was made.
struct VolumeFixture {
    std::shared_ptr<MemorySoundOutputs> outputs = std::make_shared<MemorySoundOutputs>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::vector<MonitorPacket> sent;
    SpeakerVolume volume{outputs, defaults, [this](const Bytes& packet) {
                             // nextMonitorPacket takes the packet out of the buffer it is given,
                             // so it works on a copy of the const bytes.
                             Bytes buffer = packet;
                             sent.push_back(*nextMonitorPacket(buffer, true));
                         }};
};

// sendVolume is given no mute state: the flag in the payload is read from the iMac output, which
// starts muted here.
TEST(SpeakerVolume, ReceiverOwnedVolumeSendsTheBinaryMessage) {
    VolumeFixture f;
    f.outputs->addOutput(kIMacOutputUID, {0.3, true});
    SpeakerVolumeFacts facts;
    facts.receiverOwnsAudioVolume = true;
    f.volume.sendVolume(0.5, facts);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].type, MonitorPacketType::audioVolume);
    EXPECT_EQ(f.sent[0].payload, (Bytes{1, 1, 0x80, 0x00}));
    EXPECT_EQ(f.volume.lastAudioVolume(), f.sent[0].payload);
    EXPECT_EQ(f.defaults->storedDouble(kUnifiedSpeakerVolumeKey), 0.5);

    f.volume.sendVolume(1.7, facts);
    EXPECT_EQ(f.sent[1].payload, (Bytes{1, 1, 0xFF, 0xFF}));
    // The stored level is the clamped one, not the 1.7 that was asked for.
    EXPECT_EQ(f.defaults->storedDouble(kUnifiedSpeakerVolumeKey), 1.0);

    // Unknown mute (no iMac output) counts as not muted.
    f.outputs->removeOutput(kIMacOutputUID);
    f.volume.sendVolume(0.0, facts);
    EXPECT_EQ(f.sent[2].payload, (Bytes{1, 0, 0, 0}));
}

// Each row builds a fresh fixture, so neither messages nor device levels carry over. The receiver
// owns the volume in none of them, which is why the messages that do go out are of the volume
// kind.
TEST(SpeakerVolume, WhereTheVolumeLands) {
    struct Row {
        const char* name;
        SpeakerVolumeFacts facts;
        double deviceBefore;
        double volume;
        std::optional<double> wantMessageLevel;  // nothing: no message
        double wantDevice;
    };
    auto facts = [](bool usingDevice, bool play, std::optional<int64_t> profile, bool remote) {
        SpeakerVolumeFacts f;
        f.usingAudioDevice = usingDevice;
        f.playSoundOnIMac = play;
        f.profileAudioVolume = profile;
        f.captureHasRemoteVolume = remote;
        return f;
    };
    // With the remote volume only the device is set, to 0.6, and nothing is sent. Without it the
    // device still takes the level and the message says 1.0. In the third row 0.502 and 0.5 differ
    // by 0.002, under the 0.004 limit, so the device is not written. With no driver the message
    // carries 0.45 itself and the device stays at 0.2.
    const Row rows[] = {
        {"driver with remote volume", facts(true, true, 1, true), 0.2, 0.6, std::nullopt, 0.6},
        {"driver, receiver without audioVolume", facts(true, true, std::nullopt, false), 0.2, 0.6, 1.0, 0.6},
        {"device within 0.004 is left alone", facts(true, true, std::nullopt, false), 0.502, 0.5, 1.0, 0.502},
        {"no driver", facts(false, false, std::nullopt, false), 0.2, 0.45, 0.45, 0.2},
    };
    for (const Row& row : rows) {
        VolumeFixture f;
        f.outputs->addOutput(kIMacOutputUID, {row.deviceBefore, false});
        f.volume.applyVolumeToIMacDevice(row.volume, row.facts);
        if (row.wantMessageLevel) {
            ASSERT_EQ(f.sent.size(), 1u) << row.name;
            EXPECT_EQ(f.sent[0].type, MonitorPacketType::volume) << row.name;
            EXPECT_EQ(MonitorVolume::fromJson(f.sent[0].payload).level, *row.wantMessageLevel) << row.name;
        } else {
            EXPECT_TRUE(f.sent.empty()) << row.name;
        }
        // The comparison is nearly exact on purpose: a looser one could not tell the untouched
        // 0.502 from a rewritten 0.5.
        EXPECT_DOUBLE_EQ(*f.outputs->volume(kIMacOutputUID), row.wantDevice) << row.name;
    }
}

// The other two flags would each lead to a message or a device change, so this shows that adopting
// takes precedence over both.
TEST(SpeakerVolume, AdoptingAReportedVolumeSendsAndSetsNothing) {
    VolumeFixture f;
    f.outputs->addOutput(kIMacOutputUID, {0.2, false});
    SpeakerVolumeFacts facts;
    facts.adoptingAudioVolume = true;
    facts.usingAudioDevice = true;
    facts.receiverOwnsAudioVolume = true;
    f.volume.applyVolumeToIMacDevice(0.9, facts);
    EXPECT_TRUE(f.sent.empty());
    EXPECT_EQ(f.outputs->volume(kIMacOutputUID), 0.2);
}

// The routing is declared last because its initializer uses the clock, the outputs and the
// defaults above it.
struct RoutingFixture {
    ManualClock clock;
    std::shared_ptr<MemorySoundOutputs> outputs = std::make_shared<MemorySoundOutputs>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    IMacSoundRouting routing{outputs, defaults, clock.clock()};
};

TEST(IMacSoundRouting, OnRoutesAndRemembersOffRestores) {
    RoutingFixture f;
    f.outputs->addOutput("Speakers");
    f.outputs->addOutput(kIMacOutputUID);
    int routed = 0;
    f.routing.setOnRouted([&] { ++routed; });
    f.routing.playSoundOnIMacDidChange(true);
    // The clock has not moved yet, so the first lookup must happen within the call itself; only
    // retries wait for the clock.
    EXPECT_EQ(f.outputs->defaultOutput(), kIMacOutputUID);
    EXPECT_EQ(f.defaults->stringForKey(kPreviousOutputUIDKey), "Speakers");
    EXPECT_EQ(f.defaults->storedBool(kPlaySoundOnIMacKey), true);
    EXPECT_EQ(routed, 1);
    f.routing.playSoundOnIMacDidChange(false);
    EXPECT_EQ(f.outputs->defaultOutput(), "Speakers");
    EXPECT_EQ(f.defaults->storedBool(kPlaySoundOnIMacKey), false);
}

// Lookups run at 0, 0.1 and so on up to 2.0 seconds, 21 in all. The first half adds the output at
// 1.95, just in time for the last lookup. The second half goes past 2.0 and checks that the
// routing has given up, so an output that appears later is not made the default.
TEST(IMacSoundRouting, RetriesEveryTenthOfASecondTwentyOneLookups) {
    RoutingFixture f;
    f.outputs->addOutput("Speakers");
    f.routing.routeDefaultOutputToIMac(0);
    f.clock.advance(1.95);  // lookups 0 … 19 have run
    f.outputs->addOutput(kIMacOutputUID);
    f.clock.advance(0.1);   // the 21st lookup finds it
    EXPECT_EQ(f.outputs->defaultOutput(), kIMacOutputUID);

    RoutingFixture g;
    g.outputs->addOutput("Speakers");
    g.routing.routeDefaultOutputToIMac(0);
    g.clock.advance(2.05);  // all 21 lookups failed: nothing left to try
    EXPECT_EQ(g.clock.pendingCount(), 0u);
    g.outputs->addOutput(kIMacOutputUID);
    g.clock.advance(1);
    EXPECT_EQ(g.outputs->defaultOutput(), "Speakers");
}

TEST(IMacSoundRouting, RestoreLeavesAnotherChoiceAndAnUnknownPreviousAlone) {
    // The iMac output was already the default: nothing stored, nothing restored.
    RoutingFixture f;
    f.outputs->addOutput(kIMacOutputUID);
    f.outputs->addOutput("Speakers");
    f.routing.routeDefaultOutputToIMac(0);
    // Storing the iMac output as its own predecessor would leave nothing useful to go back to, so
    // no previous output is recorded.
    EXPECT_FALSE(f.defaults->stringForKey(kPreviousOutputUIDKey));
    f.routing.restorePreviousOutput();
    EXPECT_EQ(f.outputs->defaultOutput(), kIMacOutputUID);

    // The person picked another output meanwhile.
    RoutingFixture g;
    g.outputs->addOutput("Speakers");
    g.outputs->addOutput("Headphones");
    g.outputs->addOutput(kIMacOutputUID);
    g.routing.routeDefaultOutputToIMac(0);
    g.outputs->setDefaultOutput("Headphones");
    // "Speakers" is stored by now, but restoring applies only while the iMac output is still the
    // default, so "Headphones" stays.
    g.routing.restorePreviousOutput();
    EXPECT_EQ(g.outputs->defaultOutput(), "Headphones");

    // Routing does nothing when sound does not go through the driver.
    RoutingFixture h;
    h.outputs->addOutput("Speakers");
    h.outputs->addOutput(kIMacOutputUID);
    // A new routing takes sound to go through the driver, as the earlier tests show by routing
    // without this call, so it has to be switched off here.
    h.routing.setUsingAudioDevice(false);
    h.routing.playSoundOnIMacDidChange(true);
    EXPECT_EQ(h.outputs->defaultOutput(), "Speakers");
}

// No output exists at the first lookup, so a retry is pending when the routing is destroyed. The
// clock lives on and still reaches the time of that retry, which must then neither use the
// destroyed object nor change the outputs.
TEST(IMacSoundRouting, APendingRetryOutlivesNoRouting) {
    ManualClock clock;
    auto outputs = std::make_shared<MemorySoundOutputs>();
    auto routing = std::make_unique<IMacSoundRouting>(outputs, UserDefaults::ephemeral(), clock.clock());
    routing->routeDefaultOutputToIMac(0);
    routing.reset();
    outputs->addOutput(kIMacOutputUID);
    clock.advance(1);
    // Counts changes instead of asking for the default, because the iMac output is the only one
    // here and becomes the default just by being added.
    EXPECT_EQ(outputs->defaultChanges(), 0);
}

}  // namespace

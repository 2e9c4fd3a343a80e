// The person's pointer choices sent to the iMac as far as the receiver
// announced them, and the receiver's features remembered per address.
#include <gtest/gtest.h>

#include "platform/UserDefaults.hpp"
#include "session/KnownCapabilities.hpp"
#include "tests/session/LooksLikeSnapshot.hpp"
#include "tests/session/SessionForwardFixture.hpp"
#include "tests/support/HostileInput.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

MonitorDisplayProfile pointerProfile() {
    MonitorDisplayProfile p;
    p.modeWidth = 5120;
    p.modeHeight = 2880;
    p.inputGain = 1;
    p.localPointer = 1;
    p.localPointerNow = 0;
    return p;
}

std::vector<MonitorIMacMouseRequest> mouseRequests(const std::vector<MonitorPacket>& packets) {
    std::vector<MonitorIMacMouseRequest> out;
    for (const auto& p : packets)
        if (p.type == MonitorPacketType::displayTweaks) out.push_back(MonitorIMacMouseRequest::fromJson(p.payload));
    return out;
}

}  // namespace

TEST_F(SessionForward, TheLocalPointerGoesOnlyWhereTheIMacShowsTheReceiversMode) {
    struct Case {
        const char* name;
        std::optional<bool> choice;
        int64_t localPointerNow;
        SessionDisplaySnapshot snapshot;
        std::optional<bool> sent;
        bool blocked;
    };
    const Case cases[] = {
        {"scaled mode, chosen", true, 0, looksLike(2560, 1440), false, true},
        {"native mode, chosen", true, 0, looksLike(5120, 2880), true, false},
        {"no choice, iMac already on", std::nullopt, 1, looksLike(5120, 2880), std::nullopt, false},
        {"no choice, iMac on, scaled", std::nullopt, 1, looksLike(2560, 1440), false, true},
        {"no size", false, 0, SessionDisplaySnapshot{}, false, false},
    };
    for (const auto& c : cases) {
        auto session = makeSession();
        auto profile = pointerProfile();
        profile.localPointerNow = c.localPointerNow;
        session->receiver.activeProfile = profile;
        session->receiver.reportedInstantPointer.set(c.localPointerNow == 1);
        session->pointer.instantPointerChoice.set(c.choice);
        session->setDisplaySettingsSnapshot(c.snapshot);
        session->sendIMacMouseSettings();
        const auto requests = mouseRequests(sentPackets());
        if (c.sent) {
            ASSERT_FALSE(requests.empty()) << c.name;
            EXPECT_EQ(requests.back().localPointer, c.sent) << c.name;
            EXPECT_EQ(session->pointer.lastSentLocalPointer, c.sent) << c.name;
        } else {
            EXPECT_TRUE(requests.empty()) << c.name;
        }
        EXPECT_EQ(session->instantPointerBlocked(), c.blocked) << c.name;
    }
}

TEST_F(SessionForward, TheMouseGainGoesOnlyToAReceiverThatAnnouncedIt) {
    for (int64_t announced : {0, 1}) {
        auto session = makeSession();
        auto profile = pointerProfile();
        profile.inputGain = announced;
        profile.localPointer.reset();
        session->receiver.activeProfile = profile;
        session->pointer.iMacMouseGain.set(1.5);
        session->sendIMacMouseSettings();
        const auto requests = mouseRequests(sentPackets());
        if (announced == 0) {
            EXPECT_TRUE(requests.empty());
        } else {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].inputGain, 1.5);
            EXPECT_FALSE(requests[0].localPointer);
        }
    }
}

TEST_F(SessionForward, OnlyASizeChangeOfTheSnapshotResendsTheMouseSettings) {
    auto session = makeSession();
    session->receiver.activeProfile = pointerProfile();
    session->pointer.instantPointerChoice.set(true);
    session->setDisplaySettingsSnapshot(looksLike(5120, 2880));
    ASSERT_EQ(mouseRequests(sentPackets()).size(), 1u);
    auto withProfile = looksLike(5120, 2880);
    withProfile.profile = SessionDisplaySnapshot::Profile{"Display P3", true};
    session->setDisplaySettingsSnapshot(withProfile);
    EXPECT_EQ(mouseRequests(sentPackets()).size(), 1u);
    session->setDisplaySettingsSnapshot(SessionDisplaySnapshot{});
    const auto requests = mouseRequests(sentPackets());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].localPointer, false);
}

TEST_F(SessionForward, SmoothingIsRequestedOnlyFromAReceiverWithAVersion) {
    struct Case {
        std::optional<int64_t> version;
        PointerSmoothing choice;
        std::optional<int64_t> ms;
    };
    const Case cases[] = {{std::nullopt, PointerSmoothing::more, std::nullopt},
                          {0, PointerSmoothing::more, std::nullopt},
                          {1, PointerSmoothing::more, 8},
                          {1, PointerSmoothing::on, 4},
                          {1, PointerSmoothing::off, std::nullopt}};  // unchanged: nothing
    for (const auto& c : cases) {
        auto session = makeSession();
        MonitorDisplayProfile profile;
        profile.pointerSmoothing = c.version;
        session->receiver.activeProfile = profile;
        session->setPointerSmoothing(c.choice);
        const auto sent = sentOf(MonitorPacketType::displayTweaks);
        if (!c.ms) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(MonitorPointerSmoothingRequest::fromJson(sent[0].payload).pointerSmoothingMs, *c.ms);
    }
}

TEST_F(SessionForward, KnownCapabilitiesAreRememberedUnderTheReceiversAddress) {
    auto session = makeSession();
    session->receiver.receiverSupportsMouseSpeed.set(true);
    session->receiver.receiverHasHalvane.set(true);
    session->rememberKnownCapabilities();
    // Stored in the form the settings memory reads back on the next connect.
    const auto stored = readKnownCapabilities(*host_.defaults, "sender.v4.knownCapabilities.169.254.1.2");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 9u);
    EXPECT_TRUE(stored->at("halvane"));
    EXPECT_TRUE(stored->at("mouseSpeed"));
    EXPECT_FALSE(stored->at("nightShift"));
    EXPECT_FALSE(stored->at("trueTone"));
    session->link.receiverIP.set("");
    EXPECT_EQ(session->knownCapabilitiesKey(), "sender.v4.knownCapabilities.default");
}

TEST_F(SessionForward, TheFirstProfileOfALinkSendsThePointerChoicesAndRemembersTheFeatures) {
    auto session = makeSession();
    session->pointer.pointerSmoothing.set(PointerSmoothing::on);
    session->pointer.iMacMouseGain.set(2.0);
    auto profile = pointerProfile();
    profile.localPointer.reset();
    profile.pointerSmoothing = 1;
    session->applyDisplayProfile(profile.toJson());
    ASSERT_TRUE(session->receiver.activeProfile);
    const auto tweaks = sentOf(MonitorPacketType::displayTweaks);
    ASSERT_EQ(tweaks.size(), 2u);
    EXPECT_EQ(MonitorPointerSmoothingRequest::fromJson(tweaks[0].payload).pointerSmoothingMs, 4);
    EXPECT_EQ(MonitorIMacMouseRequest::fromJson(tweaks[1].payload).inputGain, 2.0);
    const auto stored = readKnownCapabilities(*host_.defaults, "sender.v4.knownCapabilities.169.254.1.2");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->at("mouseSpeed"));
    EXPECT_TRUE(stored->at("pointerSmoothing"));
}

// The capabilities remembered for a receiver, out of shape anywhere in the
// settings: read as none remembered, nothing thrown.
TEST(KnownCapabilities, ARecordOutOfShapeAnywhereReadsAsNone) {
    tarnwick::testing::expectWrongShapesRead(R"({"cursorLane":true,"tileCopy":false})", [](std::string_view text) {
        auto defaults = UserDefaults::ephemeral();
        defaults->set("k", DefaultsValue(bytesOf(text)));
        return readKnownCapabilities(*defaults, "k").has_value();
    });
}

/*
 * Feeds HDRController with display profiles and receiver reports and checks the state it derives
 * from them: capability, tone-mapping mode, advertised headroom and PQ engagement. A small
 * recorder attached to both change hooks counts the calls and keeps their order, which tells a
 * silent update from a reported one. The tests build their own controllers, so no state carries
 * over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "display/HDRController.hpp"

namespace tarnwick {
namespace {

struct Hooks {
    int capability = 0;
    int tone = 0;
    std::vector<std::string> order;
    // The stored lambdas capture this, so the recorder must stay at its address for as long as the
    // controller may call them.
    void attach(HDRController& c) {
        c.setOnCapabilityChanged([this](bool, double) { ++capability; order.push_back("capability"); });
        c.setOnToneMappingModeChanged([this](HDRToneMappingMode) { ++tone; order.push_back("tone"); });
    }
};

TEST(HDRController, ProfileWithoutHDRFieldsChangesNothing) {
    HDRController c;
    Hooks hooks;
    hooks.attach(c);
    c.applyProfile(MonitorDisplayProfile{});
    EXPECT_EQ(c.capability(), (HDRCapability{1.0, false}));
    EXPECT_EQ(c.toneMappingMode(), HDRToneMappingMode::sdrFallback());
    EXPECT_FALSE(c.advertisedHeadroom());
    EXPECT_FALSE(c.isPQModeEngaged());
    EXPECT_EQ(c.displayMode(), HDRDisplayMode::calibratedSDRP3);
    EXPECT_TRUE(c.isCalibratedSDRP3Preserved());
    // Neither count can go below zero, so a zero sum proves that both hooks stayed silent.
    EXPECT_EQ(hooks.capability + hooks.tone, 0);
}

TEST(HDRController, ThresholdsDifferForToneMappingAndPQ) {
    struct Case {
        std::optional<double> hdr;
        std::optional<double> edr;
        std::optional<bool> pq;
        HDRCapability capability;
        HDRToneMappingMode mode;
        bool engaged;
    };
    // Headroom 1.00005 engages PQ but is too small for adapted tone mapping, and 0.8 is raised to
    // 1.0. A false PQ flag only clears the flag in the capability: 2.5 still engages PQ. Infinite
    // headroom adapts tone mapping yet leaves PQ off.
    std::vector<Case> cases{
        {1.00005, {}, {}, {1.00005, false}, HDRToneMappingMode::sdrFallback(), true},
        {0.8, {}, {}, {1.0, false}, HDRToneMappingMode::sdrFallback(), false},
        {{}, 2.5, {}, {2.5, true}, HDRToneMappingMode::adaptedHDR(2.5), true},
        {{}, 2.5, false, {2.5, false}, HDRToneMappingMode::adaptedHDR(2.5), true},
        {std::numeric_limits<double>::infinity(), {}, false, {std::numeric_limits<double>::infinity(), false},
         HDRToneMappingMode::adaptedHDR(std::numeric_limits<double>::infinity()), false},
    };
    for (const auto& k : cases) {
        HDRController c;
        MonitorDisplayProfile p;
        p.hdrHeadroom = k.hdr;
        p.edrHeadroom = k.edr;
        p.supportsPQMode = k.pq;
        c.applyProfile(p);
        EXPECT_EQ(c.capability(), k.capability);
        EXPECT_EQ(c.toneMappingMode(), k.mode);
        EXPECT_EQ(c.isPQModeEngaged(), k.engaged);
        EXPECT_EQ(c.displayMode(), k.engaged ? HDRDisplayMode::pq : HDRDisplayMode::calibratedSDRP3);
        // The advertised value is the raw field: the 0.8 row expects 0.8 here although its
        // capability holds 1.0.
        EXPECT_EQ(c.advertisedHeadroom(), k.hdr ? k.hdr : k.edr);
    }
    // NaN fails every ordered comparison, so a range check written the wrong way round would let
    // it engage PQ.
    HDRController nan;
    MonitorDisplayProfile p;
    p.hdrHeadroom = std::nan("");
    nan.applyProfile(p);
    EXPECT_FALSE(nan.isPQModeEngaged());
}

namespace {
MonitorDisplayTweaks report(std::optional<double> headroom, std::optional<bool> pq) {
    MonitorDisplayTweaks t;
    t.hdrHeadroom = headroom;
    t.supportsPQMode = pq;
    return t;
}
}  // namespace

TEST(HDRController, ReportsCallHooksOnlyOnChangeCapabilityFirst) {
    HDRController c;
    Hooks hooks;
    hooks.attach(c);
    c.applyReceiverReport(report(std::nullopt, std::nullopt));
    EXPECT_EQ(hooks.capability, 0);
    // The flag alone changes the capability but leaves headroom at 1.0, so only the capability
    // hook runs.
    c.applyReceiverReport(report(std::nullopt, true));
    EXPECT_EQ(c.capability(), (HDRCapability{1.0, true}));
    EXPECT_EQ(c.toneMappingMode(), HDRToneMappingMode::sdrFallback());
    EXPECT_FALSE(c.advertisedHeadroom());
    EXPECT_EQ(c.advertisedHDRSupported(), true);
    EXPECT_FALSE(c.isPQModeEngaged());
    EXPECT_EQ(hooks.capability, 1);
    EXPECT_EQ(hooks.tone, 0);
    // The first entry in the expected order comes from the earlier flag report; this report adds
    // the other two.
    c.applyReceiverReport(report(3.0, std::nullopt));
    EXPECT_EQ(hooks.order, (std::vector<std::string>{"capability", "capability", "tone"}));
    c.applyReceiverReport(report(3.0, std::nullopt));
    EXPECT_EQ(hooks.order.size(), 3u);
    EXPECT_TRUE(c.isPQModeEngaged());
}

TEST(HDRController, ToneModeEqualityComparesPayloadOfAdaptedOnly) {
    EXPECT_EQ(HDRToneMappingMode::adaptedHDR(2), HDRToneMappingMode::adaptedHDR(2));
    EXPECT_FALSE(HDRToneMappingMode::adaptedHDR(2) == HDRToneMappingMode::adaptedHDR(3));
    EXPECT_FALSE(HDRToneMappingMode::passthrough() == HDRToneMappingMode::sdrFallback());
    EXPECT_EQ(hdrDisplayModeFromString("pq"), HDRDisplayMode::pq);
    EXPECT_FALSE(hdrDisplayModeFromString("PQ"));
}

}  // namespace
}  // namespace tarnwick

/*
 * Exercises the choice between Thunderbolt and USB, from the mode LinkManager settles on to the
 * cable picked from measurements, the stored preference and the plan after an interruption.
 * LinkManager receives its detection as functions, so each case states for itself what counts as
 * connected. LinkRecovery hands back its actions as values, which the test compares. The table
 * tests are made of separate cases, but the LinkSelector and LinkRecovery tests drive one object
 * through an ordered sequence, where each expectation depends on the calls before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "links/LinkManager.hpp"
#include "links/LinkRecovery.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

using M = TarnUSBLinkMode;

// Builds a detector with a fixed answer; the value is captured by copy, so the function can be
// kept after this call returns.
std::function<bool()> constant(bool value) {
    return [value] { return value; };
}

TEST(LinkManagerTest, LabOverrideReadsTrimmedLowerCasedText) {
    EXPECT_TRUE(LinkLabOverride::fromText(std::string_view("Thunderbolt\n")).labThunderbolt);
    EXPECT_TRUE(LinkLabOverride::fromText(std::string_view(" USB ")).labUSB);
    auto none = LinkLabOverride::fromText(std::nullopt);
    EXPECT_FALSE(none.labUSB || none.labThunderbolt);

    // Both detectors answer true, so only the override explains why the mode stays at
    // thunderboltOnly for each of the three requests.
    LinkManager manager(constant(true), constant(true), LinkLabOverride::fromText(std::string_view("Thunderbolt\n")));
    for (auto requested : {M::automatic, M::usbSuperSpeed, M::thunderboltPreferred}) {
        manager.setRequestedMode(requested);
        EXPECT_EQ(manager.mode, M::thunderboltOnly);
    }
    // The USB preference, which beats a thunderboltOnly request in the next test, must lose to the
    // override as well.
    manager.setPreferUSBSuperSpeed(true);
    EXPECT_EQ(manager.mode, M::thunderboltOnly);
    EXPECT_FALSE(manager.wantsUSBSuperSpeed());
}

TEST(LinkManagerTest, ModesFromPreferenceRequestAndDetection) {
    // Turns a list of kinds into a provider. The returned lambda holds its own copy of the list
    // because the local one is gone by the time the manager calls it; the name and address are the
    // same filler for each entry.
    auto interfaces = [](std::vector<TransportKind> kinds) {
        std::vector<LocalLinkInterface> list;
        for (auto k : kinds) list.push_back({"if", "169.254.0.1", k});
        return [list] { return list; };
    };
    struct Case {
        const char* what;
        std::vector<TransportKind> listed;
        bool thunderboltDetected;
        bool prefer;
        M requested;
        M expected;
    } cases[] = {
        {"usb asked, bridge only", {TransportKind::thunderboltBridge}, true, false, M::usbSuperSpeed, M::thunderboltPreferred},
        {"usb asked, both", {TransportKind::thunderboltBridge, TransportKind::usbCable}, true, false, M::usbSuperSpeed, M::usbSuperSpeed},
        {"empty list counts usb as present", {}, false, false, M::automatic, M::usbSuperSpeed},
        {"both detected keep thunderbolt", {TransportKind::thunderboltBridge, TransportKind::usbCable}, true, false, M::automatic, M::thunderboltPreferred},
        {"nothing detected", {TransportKind::networkLink}, false, false, M::automatic, M::thunderboltPreferred},
        {"thunderbolt only asked", {TransportKind::usbCable}, false, false, M::thunderboltOnly, M::thunderboltOnly},
        {"preference wants usb", {TransportKind::usbCable}, false, true, M::thunderboltOnly, M::usbSuperSpeed},
    };
    for (const auto& c : cases) {
        // The USB detector is held at false, so USB can count as present only through the
        // provider's list. An empty list counts as USB present, but a list holding just a
        // networkLink does not.
        LinkManager manager(constant(c.thunderboltDetected), constant(false), LinkLabOverride{});
        manager.localInterfacesProvider = interfaces(c.listed);
        manager.setPreferUSBSuperSpeed(c.prefer);
        // The mode is read right after this call with no refresh between, so the setters must
        // leave it up to date. The request comes last and still yields to the preference in the
        // final row.
        manager.setRequestedMode(c.requested);
        EXPECT_EQ(manager.mode, c.expected) << c.what;
    }
    // Without a provider the detector functions answer.
    LinkManager detectors(constant(false), constant(true), LinkLabOverride{});
    detectors.refresh();
    EXPECT_EQ(detectors.mode, M::usbSuperSpeed);
    // A measured 9 Gb/s for USB outweighs a Thunderbolt link that is detected but has no figure.
    // With both present and no figures, the table above expects Thunderbolt.
    detectors.measuredThroughputGbps[M::usbSuperSpeed] = 9;
    detectors.thunderboltIsDetected = constant(true);
    EXPECT_EQ(detectors.automaticMode(), M::usbSuperSpeed);
}

TEST(LinkManagerTest, PictureProfileAndThroughputDescription) {
    USBPictureProfile slow(2'000'000'000.0, true);
    EXPECT_EQ(slow.bitrateBitsPerSecond, 1'600'000'000.0);
    EXPECT_EQ(slow.colourMode, ColourModeChoice::standard);
    // The rate is not one fixed share of the throughput: 1.6 of 2 Gb/s is 80 percent, while 2.8 of
    // 5 Gb/s is 56 percent.
    USBPictureProfile fast(5'000'000'000.0, true);
    EXPECT_EQ(fast.bitrateBitsPerSecond, 2'800'000'000.0);
    EXPECT_EQ(fast.colourMode, ColourModeChoice::tenBit);
    // The same 5 Gb/s without the second argument stays at the standard colour mode, so speed
    // alone does not bring ten bits.
    EXPECT_EQ(USBPictureProfile(5e9, false).colourMode, ColourModeChoice::standard);
    // An infinite throughput has to give a zero rate and the standard mode; treating it as merely
    // very fast would select the highest settings.
    USBPictureProfile infinite(std::numeric_limits<double>::infinity(), true);
    EXPECT_EQ(infinite.bitrateBitsPerSecond, 0);
    EXPECT_EQ(infinite.colourMode, ColourModeChoice::standard);
    LinkManager manager(constant(false), constant(false), LinkLabOverride{});
    // These are the values a manager starts with before it has any measurement.
    EXPECT_EQ(manager.pictureProfile.bitrateBitsPerSecond, 2'400'000'000.0);
    EXPECT_EQ(manager.pictureProfile.colourMode, ColourModeChoice::tenBit);

    // The figures agree with each other: 16777216 bytes are 134217728 bits, and over 0.0125 s that
    // makes 10.737 Gb/s, which the text rounds to 10.74.
    LinkThroughputResult result{16777216, 0.0125, M::usbSuperSpeed, 10.737};
    EXPECT_EQ(result.description(),
              "LinkThroughputResult(transport: usbSuperSpeed, payload: 16777216 bytes, elapsed: 0.0125 s, effective: 10.74 Gb/s)");
}

// Throughput comes first, then latency in milliseconds. The ip argument serves as a label that
// tells the tests which entry was chosen, and kind may also be wifi.
ConnectionMeasurement cable(ConnectionPathKind kind, double gbps, double ms, const char* ip) {
    return {gbps, ms, {"if", "169.254.0.1", ip, kind}};
}

TEST(LinkManagerTest, CableChoiceRule) {
    using K = ConnectionPathKind;
    // The rows bracket the limits. USB at 4.0 Gb/s beats Thunderbolt at 3.9 despite its higher
    // latency, so 4.0 itself counts as fast. When neither is fast, Thunderbolt wins with 3.6
    // against 3.2 but loses with 3.0 against 3.2, where USB's lower latency decides. At 20 ms
    // Thunderbolt is passed over even with the highest throughput in the list.
    struct Case {
        const char* what;
        std::vector<ConnectionMeasurement> list;
        const char* expectedIP;
    } cases[] = {
        {"both fast: thunderbolt", {cable(K::thunderbolt, 9.0, 0.5, "tb"), cable(K::usb, 4.5, 0.3, "usb")}, "tb"},
        {"thunderbolt unusable: fastest usb",
         {cable(K::thunderbolt, 3.0, 20, "tb"), cable(K::usb, 2.0, 1, "usb-slow"), cable(K::usb, 2.5, 1, "usb-fast")}, "usb-fast"},
        {"slow pair, usb lower latency", {cable(K::thunderbolt, 3.0, 2, "tb"), cable(K::usb, 3.2, 1, "usb")}, "usb"},
        {"slow pair, thunderbolt clearly faster", {cable(K::thunderbolt, 3.6, 2, "tb"), cable(K::usb, 3.2, 1, "usb")}, "tb"},
        {"only one fast", {cable(K::thunderbolt, 3.9, 0.2, "tb"), cable(K::usb, 4.0, 0.9, "usb")}, "usb"},
        {"no thunderbolt figure", {cable(K::usb, 1.0, 1, "usb"), cable(K::wifi, 9, 0.1, "wifi")}, "usb"},
    };
    for (const auto& c : cases) {
        // The first entry of each row is a cable, which is what lets the rule replace it; a wifi
        // choice is tested separately below.
        auto chosen = c.list.front();
        EXPECT_EQ(LinkManager::cableChoice(c.list, chosen, true).candidate.receiverIP, c.expectedIP) << c.what;
    }
    auto list = std::vector<ConnectionMeasurement>{cable(K::thunderbolt, 3.0, 20, "tb"), cable(K::usb, 2.0, 1, "usb")};
    // With the last argument false the given choice comes back unchanged, although 20 ms would
    // rule this Thunderbolt entry out in the table above.
    EXPECT_EQ(LinkManager::cableChoice(list, list[0], false), list[0]);
    auto wifi = cable(K::wifi, 1, 1, "wifi");
    // A choice that is not a cable is kept, even when the list holds two cables that are faster.
    EXPECT_EQ(LinkManager::cableChoice(list, wifi, true), wifi);
}

TEST(LinkManagerTest, LinkSelector) {
    LinkSelector selector;
    int notified = 0;
    auto token = selector.linkKind.subscribe([&](const std::optional<TransportKind>&) { ++notified; });
    // Thunderbolt wins although USB stands first in the list, so the order of the candidates does
    // not matter here.
    EXPECT_EQ(selector.select({LinkSelector::Link::usb, LinkSelector::Link::thunderbolt}), LinkSelector::Link::thunderbolt);
    EXPECT_EQ(selector.linkKind.get(), TransportKind::thunderboltBridge);
    // Set by hand to show that an empty selection keeps both the retry count and the last link
    // kind, while the next successful selection puts the count back to 0.
    selector.retryAttempt = 3;
    EXPECT_EQ(selector.select({}), std::nullopt);
    EXPECT_EQ(selector.retryAttempt, 3);
    EXPECT_EQ(selector.linkKind.get(), TransportKind::thunderboltBridge);
    EXPECT_EQ(selector.select({LinkSelector::Link::usb}), LinkSelector::Link::usb);
    EXPECT_EQ(selector.linkKind.get(), TransportKind::usbCable);
    EXPECT_EQ(selector.retryAttempt, 0);
    // Two notifications for three selections: Thunderbolt, then USB. Neither the empty selection
    // nor subscribing adds one.
    EXPECT_EQ(notified, 2);
}

TEST(LinkManagerTest, PreferredLinkTypeReadsExactRawValues) {
    auto defaults = UserDefaults::ephemeral();
    EXPECT_EQ(loadPreferredLinkType(*defaults), PreferredLinkType::automatic);
    // The stored text must match exactly, unlike the lab override, which ignores case. A capital
    // letter or a value of another type falls back to automatic.
    struct Case {
        DefaultsValue stored;
        PreferredLinkType expected;
    } cases[] = {{std::string("thunderbolt"), PreferredLinkType::thunderbolt},
                 {std::string("usbSuperSpeed"), PreferredLinkType::usbSuperSpeed},
                 {std::string("Thunderbolt"), PreferredLinkType::automatic},
                 {true, PreferredLinkType::automatic}};
    for (const auto& c : cases) {
        defaults->set("app.tarnwick.preferences.preferredLinkType", c.stored);
        EXPECT_EQ(loadPreferredLinkType(*defaults), c.expected);
    }
    storePreferredLinkType(*defaults, PreferredLinkType::usbSuperSpeed);
    // Reads the stored value directly, since a round trip through loadPreferredLinkType would not
    // pin the text that is written.
    EXPECT_EQ(defaults->value("app.tarnwick.preferences.preferredLinkType"), DefaultsValue(std::string("usbSuperSpeed")));
}

TEST(LinkRecoveryTest, PlansFollowTheEvents) {
    using R = LinkRecovery;
    R planner;
    EXPECT_EQ(planner.noteInterruption(R::Interruption::cable), std::vector<R::Action>{R::Discover{}});
    // Discovery is already under way, so a second interruption asks for nothing new, yet it still
    // replaces the recorded reason.
    EXPECT_TRUE(planner.noteInterruption(R::Interruption::wake).empty());
    EXPECT_EQ(planner.interruption, R::Interruption::wake);
    std::vector<R::Action> connect = {R::Connect{{"key", "169.254.1.2"}}};
    EXPECT_EQ(planner.peerDiscovered("key", "169.254.1.2"), connect);
    EXPECT_EQ(planner.attempt, R::Attempt(R::Connecting{{"key", "169.254.1.2"}}));
    // An address change while connecting forgets the peer and looks again.
    EXPECT_EQ(planner.noteInterruption(R::Interruption::addressChange), std::vector<R::Action>{R::Discover{}});
    EXPECT_FALSE(planner.latestPeer);
    // The same event asks for nothing this time, because the discovery it restarted is still
    // running.
    EXPECT_TRUE(planner.noteInterruption(R::Interruption::addressChange).empty());
    EXPECT_EQ(planner.endRecovery(), std::vector<R::Action>{R::CancelRetry{}});
    EXPECT_EQ(planner.attempt, R::Attempt(R::None{}));
    // Ending twice is harmless: the attempt is already None, so there is no retry left to cancel.
    EXPECT_TRUE(planner.endRecovery().empty());
    // A peer seen with no discovery running is only remembered.
    EXPECT_TRUE(planner.peerDiscovered("other", "10.0.0.2").empty());
    EXPECT_EQ(planner.latestPeer, (R::Peer{"other", "10.0.0.2"}));

    R blocked;
    // Set before the interruption, this keeps the planner from acting and also from recording the
    // reason.
    blocked.securityBlocked = true;
    EXPECT_TRUE(blocked.noteInterruption(R::Interruption::bridgeReset).empty());
    EXPECT_FALSE(blocked.interruption);
    EXPECT_EQ(blocked.attempt, R::Attempt(R::None{}));
}

}  // namespace
}  // namespace tarnwick

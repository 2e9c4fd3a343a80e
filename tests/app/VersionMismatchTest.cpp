/*
 * Drives the receiver version check with hand-written profiles and looks at what it logs, shows
 * and remembers. A check runs in two stages: checkReceiver decides and logs at once, while the
 * alert waits in a queued turn. Tests change the attempt between the two stages to see what the
 * turn makes of it. A gate shared by the checks holds a busy mark and the set of closed versions,
 * so the order of check and runTurns calls matters. Two further tests call the text and alert
 * builders directly, without a gate.
 */
#include <gtest/gtest.h>

#include <deque>

#include "app/VersionMismatch.hpp"
#include "app/fake/RecordingAppAlerts.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The defaults describe an identified receiver that pairs, is not yet connected and advertises no
// version, so a refused profile leads to an alert unless a test changes a field. The fields stay
// writable because the queued turn looks at the attempt again.
struct FakeAttempt final : VersionMismatchAttempt {
    DisplaySenderLanguage lang = DisplaySenderLanguage::english;
    std::optional<std::string> key = "service:Studio";
    std::optional<std::string> advertised;
    bool connected = false;
    bool streaming = false;
    bool pairs = true;
    DisplaySenderLanguage language() const override { return lang; }
    std::optional<std::string> receiverIdentityKey() const override { return key; }
    std::optional<std::string> discoveredVersion() const override { return advertised; }
    bool isConnected() const override { return connected; }
    bool isStreaming() const override { return streaming; }
    bool negotiatesPairing() const override { return pairs; }
};

// The gate with its alerts going to the recording stand-in and its later turns
// queued until the test runs them.
struct GateFixture {
    RecordingAppAlerts alerts;
    std::deque<std::function<void()>> turns;
    std::shared_ptr<VersionMismatchAlert> gate = VersionMismatchAlert::make();
    std::shared_ptr<FakeAttempt> attempt = std::make_shared<FakeAttempt>();
    std::vector<std::optional<std::string>> newEnough;
    std::vector<std::string> started;

    // Both callbacks capture this, so the fixture must stay where it was built for as long as the
    // gate may call them. The later callback only stores the work, which gives a test room to act
    // between refusal and alert.
    GateFixture() {
        gate->show = [this](const AppAlert& a) { alerts.runModal(a); };
        gate->later = [this](std::function<void()> work) { turns.push_back(std::move(work)); };
    }
    // The four callbacks are filled in by position. canAsk gives a fixed answer for whatever key
    // it gets, and choose stands for the button pressed: true takes Update Now.
    void offerUpdateNow(bool canAsk, bool choose) {
        gate->updateNow = VersionMismatchUpdateNow{
            [canAsk](const std::string&) { return canAsk; },
            [this, choose](const AppAlert& a) {
                // Goes into the same list as plain alerts, so tests tell the two kinds apart by
                // their button count, two against one.
                alerts.runModal(a);
                return choose;
            },
            [this](const std::string& key, const std::string& label, DisplaySenderLanguage) {
                started.push_back(key + " " + label);
            },
            [this](const std::optional<std::string>& key) { newEnough.push_back(key); }};
    }
    void check(const std::string& profile) { VersionMismatch::checkReceiver(bytesOf(profile), attempt, gate); }
    void runTurns() {
        while (!turns.empty()) {
            // The work is moved out and popped before it runs, so a turn that queues another
            // cannot disturb the one running; the loop then picks up the new one too.
            auto work = std::move(turns.front());
            turns.pop_front();
            work();
        }
    }
};

// Pairing 1 is below the 2 the check needs, so this profile is refused. Its version has a label,
// 3.0, and a build, 412.
const char* kOld = R"({"pairing":1,"appVersion":"3.0+412"})";

}  // namespace

TEST(VersionMismatch, RefusedVersionLogsAndAlertsOncePerVersion) {
    LogRecorder log("connection");
    GateFixture f;
    f.check(kOld);
    EXPECT_EQ(log.count("version: Tarnwick Display 3.0+412 offers pairing 1, this Mac needs 2: the attempt is refused "
                        "and the update alert follows (it does not update itself: the site)"),
              1u);
    EXPECT_TRUE(f.alerts.shown.empty());  // never inside the session's handling
    f.runTurns();
    ASSERT_EQ(f.alerts.shown.size(), 1u);
    EXPECT_NE(f.alerts.shown[0].body.find("3.0"), std::string::npos);
    EXPECT_EQ(f.alerts.shown[0].body.find("412"), std::string::npos);  // the alert shows the label
    EXPECT_EQ(f.alerts.shown[0].buttons.size(), 1u);
    // The closed set is keyed by the whole version text, not the label, and the busy mark is
    // lifted once the alert has been closed.
    EXPECT_TRUE(f.gate->gate.closed.count("3.0+412"));
    EXPECT_FALSE(f.gate->gate.busy);

    log.clear();
    f.check(kOld);  // the same version again: quiet
    f.runTurns();
    EXPECT_EQ(f.alerts.shown.size(), 1u);
    EXPECT_TRUE(log.lines().empty());

    f.check(R"({"pairing":1,"appVersion":"2.9"})");  // another version still alerts
    f.runTurns();
    EXPECT_EQ(f.alerts.shown.size(), 2u);
}

// Without a pairing negotiation nothing refuses the receiver: the line says
// the link goes on, and no update alert follows, whether the link then comes
// up or fails for a reason of its own.
TEST(VersionMismatch, AnAttemptWithoutPairingIsLoggedAsGoingOnAndNeverAlerted) {
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "the link came up" : "the link failed for another reason");
        LogRecorder log("connection");
        GateFixture f;
        // Update Now is on offer and would be chosen, so an empty started list means the path was
        // never reached, not that it was declined.
        f.offerUpdateNow(true, true);
        f.attempt->pairs = false;
        f.check(kOld);
        f.attempt->connected = linked;
        f.runTurns();
        EXPECT_EQ(log.count("version: Tarnwick Display 3.0+412 offers pairing 1, this Mac needs 2 to pair: no pairing "
                            "is asked of this link, so the link goes on unpaired"),
                  1u);
        EXPECT_EQ(log.count("refused"), 0u);
        EXPECT_TRUE(f.alerts.shown.empty());
        EXPECT_TRUE(f.started.empty());
        EXPECT_EQ(f.gate->gate, VersionMismatchGate{}) << "neither pending nor closed";
    }
}

TEST(VersionMismatch, PassingReceiverShowsNothingAndReportsNewEnough) {
    LogRecorder log("connection");
    GateFixture f;
    f.offerUpdateNow(true, true);
    f.check(R"({"pairing":2,"appVersion":"3.1"})");
    f.runTurns();
    EXPECT_TRUE(f.alerts.shown.empty());
    EXPECT_TRUE(log.lines().empty());
    // Pairing 2 is exactly the number needed and passes. The report carries the attempt's key
    // although no update was started here.
    ASSERT_EQ(f.newEnough.size(), 1u);
    EXPECT_EQ(f.newEnough[0], std::optional<std::string>("service:Studio"));
}

TEST(VersionMismatch, ProfileReadingRules) {
    struct Case {
        const char* profile;
        std::optional<std::string> advertised;
        std::string text;
        bool updatesItself;
    };
    // Row one: a blank appVersion falls back to the advertised "2.1\n", trimmed to 2.1. Row three:
    // the profile's own version is trimmed and wins over the advertised 9.9. A blank advertised
    // version counts as none, giving empty text. Only the number 1 sets the self-update flag; true
    // and 2 do not.
    const Case cases[] = {
        {R"({"pairing":1,"appVersion":"  ","selfUpdate":1})", std::string("2.1\n"), "2.1", true},
        {R"({"pairing":1,"selfUpdate":true})", std::nullopt, "", false},
        {R"({"pairing":1,"selfUpdate":2,"appVersion":" 3.0+412\n"})", std::string("9.9"), "3.0+412", false},
        {"not json", std::string(" "), "", false},
        {R"({"AppVersion":"1.0","selfupdate":1})", std::nullopt, "", false},  // names match exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        EXPECT_EQ(VersionMismatch::versionText(bytesOf(c.profile), c.advertised), c.text);
        EXPECT_EQ(VersionMismatch::profileUpdatesItself(bytesOf(c.profile)), c.updatesItself);
    }
    EXPECT_EQ(VersionMismatch::versionLabel("3.0+412"), std::optional<std::string>("3.0"));
    // Nothing but a space stands before the plus sign, so there is no label, rather than a blank
    // one.
    EXPECT_EQ(VersionMismatch::versionLabel(" +412"), std::nullopt);
    EXPECT_EQ(VersionMismatch::versionLabel(""), std::nullopt);
}

TEST(VersionMismatch, AlertBodiesFollowTheCase) {
    struct Case {
        std::optional<std::string> label;
        bool updatesItself;
        bool updateNow;
        size_t buttons;
    };
    // The button count follows updateNow alone: two when it is true, one otherwise, whatever the
    // label and the self-update flag are.
    const Case cases[] = {{"3.0", false, true, 2}, {std::nullopt, true, true, 2}, {"3.0", true, false, 1},
                          {std::nullopt, false, false, 1}};
    for (const auto& c : cases) {
        auto alert = VersionMismatch::makeVersionAlert(c.label, c.updatesItself, c.updateNow, DisplaySenderLanguage::english);
        EXPECT_EQ(alert.buttons.size(), c.buttons);
        EXPECT_EQ(alert.escapeButton.has_value(), c.buttons == 2);
        EXPECT_EQ(alert.title.find("[["), std::string::npos) << alert.title;
        EXPECT_EQ(alert.body.find("[["), std::string::npos) << alert.body;
        EXPECT_EQ(alert.body.find("%{"), std::string::npos) << alert.body;
        if (c.label) {
            EXPECT_NE(alert.body.find(*c.label), std::string::npos);
        }
    }
    // The three plain bodies differ, so the self-update flag is visible.
    auto menu = VersionMismatch::makeVersionAlert("3.0", true, false, DisplaySenderLanguage::english);
    auto site = VersionMismatch::makeVersionAlert("3.0", false, false, DisplaySenderLanguage::english);
    EXPECT_NE(menu.body, site.body);
}

TEST(VersionMismatch, UpdateNowPathStartsTheCoordinatorWithTheLabel) {
    LogRecorder log("connection");
    GateFixture f;
    f.offerUpdateNow(true, true);
    f.check(kOld);
    f.runTurns();
    ASSERT_EQ(f.alerts.shown.size(), 1u);
    EXPECT_EQ(f.alerts.shown[0].buttons.size(), 2u);
    ASSERT_EQ(f.started.size(), 1u);
    EXPECT_EQ(f.started[0], "service:Studio 3.0");
    EXPECT_EQ(log.count("version: the Update Now alert for Tarnwick Display 3.0+412 was closed with Update Now"), 1u);
    // Choosing Update Now also closes the version, so a repeated refusal must not start a second
    // update.
    f.check(kOld);
    f.runTurns();
    EXPECT_EQ(f.started.size(), 1u);  // closed with either button: quiet
}

TEST(VersionMismatch, AnAttemptThatEndedOrConnectedFreesTheGateWithoutClosing) {
    GateFixture f;
    f.check(kOld);
    // This attempt has its own version, 1.0, which is not closed, so only the busy mark can be
    // what drops it.
    auto other = std::make_shared<FakeAttempt>();
    VersionMismatch::checkReceiver(bytesOf(R"({"pairing":0,"appVersion":"1.0"})"), other, f.gate);
    EXPECT_EQ(f.turns.size(), 1u);  // a second refusal while one is pending is dropped
    // Set after the turn was queued, so the turn has to read the attempt's state when it runs. The
    // version stays out of the closed set and can alert on a later attempt.
    f.attempt->connected = true;
    f.runTurns();
    EXPECT_TRUE(f.alerts.shown.empty());
    EXPECT_FALSE(f.gate->gate.busy);
    EXPECT_TRUE(f.gate->gate.closed.empty());

    // Back to unconnected, so that in this half only the vanished attempt can hold the alert back.
    // A turn that kept the attempt alive would find it unconnected and show the alert.
    f.attempt->connected = false;
    f.check(kOld);
    f.attempt.reset();  // the session went away before the later turn
    f.runTurns();
    EXPECT_TRUE(f.alerts.shown.empty());
    EXPECT_FALSE(f.gate->gate.busy);
}

TEST(VersionMismatch, WithoutShowNothingIsLoggedOrScheduled) {
    LogRecorder log("connection");
    GateFixture f;
    // The later callback is still set, so the empty queue shows that the check stops before
    // scheduling anything.
    f.gate->show = nullptr;
    f.check(kOld);
    EXPECT_TRUE(f.turns.empty());
    EXPECT_TRUE(log.lines().empty());
}

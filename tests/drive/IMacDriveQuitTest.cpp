// The quit's unmounts (busy, silent, failing and hung answers, the question
// and the leftovers it writes) and the sweep of leftovers at the next start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/drive/DriveFixture.hpp"

namespace tarnwick {
namespace {

using testing::DriveFixture;
using Phase = IMacDrive::Phase;
using Leftovers = std::vector<IMacDriveSettings::Leftover>;
using Unmounts = std::vector<std::pair<std::string, bool>>;

// A drive whose quit question and pauses are recorded.
// The quit's deadlines run on a steady clock of the test's own, which the
// person's answer moves on by `answerSeconds`.
struct QuitFixture {
    std::vector<std::vector<std::string>> asked;
    std::vector<double> pauses;
    IMacDrive::QuitChoice choice = IMacDrive::QuitChoice::keep;
    // Nothing but the answer to the question moves this clock. Pauses are recorded without being
    // slept or added here, so three pauses of 0.3 s use up none of the 0.5 s quitDeadline.
    double uptime = 100;
    double answerSeconds = 0;
    // Stays the last member: its callbacks write to the members above through `this`, so those
    // must exist before it and outlive it. For the same reason a QuitFixture must stay where it
    // was made, as a copy's callbacks would still point at the first one.
    DriveFixture f{[this](IMacDrive::Parts& parts) {
        parts.askAtQuit = [this](const std::vector<std::string>& shares) {
            asked.push_back(shares);
            uptime += answerSeconds;
            return choice;
        };
        parts.uptime = [this] { return uptime; };
        parts.pause = [this](double seconds) { pauses.push_back(seconds); };
        parts.quitDeadline = 0.5;
    }};
};

TEST(IMacDriveQuit, ABusyMountIsTriedThreeTimesThenThePersonDecides) {
    for (const auto choice : {IMacDrive::QuitChoice::keep, IMacDrive::QuitChoice::eject}) {
        const bool keep = choice == IMacDrive::QuitChoice::keep;
        QuitFixture q;
        q.choice = choice;
        auto& f = q.f;
        f.choose({"A", "B"});
        f.start();
        // Puts a retry in waiting before the quit. A first retry waits 5 s, so the 120 s at the
        // end would bring it out if the quit had left it in place.
        f.drive->retryLater(f.key, "a test");
        f.mounter->unmountAnswers["/mnt/A"] = {16, 16, 16};
        f.mounter->unmountAnswers["/mnt/B"] = {16, 0};
        f.drive->quitUnmount();
        // A is tried three times with a pause after the first and the second try, B twice with one
        // pause: 2 + 1 = 3 pauses. No pause follows A's third busy answer.
        EXPECT_EQ(q.pauses, (std::vector<double>{0.3, 0.3, 0.3})) << keep;
        EXPECT_EQ(q.asked, (std::vector<std::vector<std::string>>{{"A"}})) << "B came free on its second try";
        // The bool tells whether the unmount is forced. A uses up its three tries before B gets
        // its first, and the forced call for A comes after both, once the question is answered.
        Unmounts expected = {{"/mnt/A", false}, {"/mnt/A", false}, {"/mnt/A", false}, {"/mnt/B", false}, {"/mnt/B", false}};
        if (!keep) expected.push_back({"/mnt/A", true});
        EXPECT_EQ(f.mounter->unmounts, expected) << keep;
        // Keep stores the mount point together with the iMac's address, because the sweep at the
        // next start compares that address with what is mounted there.
        EXPECT_EQ(f.store->loadSettings(f.key).leftovers, (keep ? Leftovers{{"/mnt/A", f.host}} : Leftovers{})) << keep;
        EXPECT_TRUE(f.mounted().empty());
        EXPECT_EQ(f.drive->phase(f.key), Phase::idle);
        f.lines.clear();
        f.advance(120);
        EXPECT_TRUE(f.lines.empty()) << "the waiting retry was dropped";
    }
}

TEST(IMacDriveQuit, EjectForcesTheBusyMountsHoweverLongThePersonTookAndLeavesNoLeftover) {
    const struct {
        const char* name;
        double answerSeconds;
        int32_t forcedAnswer;
    } rows[] = {
        {"answered at once", 0, 0},
        {"answered after a minute", 60, 0},
        {"the forced unmount fails", 60, DriveCodes::ioError},
    };
    for (const auto& row : rows) {
        QuitFixture q;
        q.choice = IMacDrive::QuitChoice::eject;
        q.answerSeconds = row.answerSeconds;
        auto& f = q.f;
        f.choose({"A", "B"});
        f.start();
        f.mounter->unmountAnswers["/mnt/A"] = {16, 16, 16, row.forcedAnswer};
        f.mounter->unmountAnswers["/mnt/B"] = {16, 16, 16, row.forcedAnswer};
        f.drive->quitUnmount();
        ASSERT_EQ(q.asked.size(), 1u) << row.name;
        // Two shares times three plain tries make calls 0 to 5; the forced calls are 6 for A and 7
        // for B and take the fourth scripted answer. An answer after 60 s is far past the 0.5 s
        // deadline, and the forced calls must still be made.
        EXPECT_EQ(f.mounter->unmounts.size(), 8u) << row.name;
        EXPECT_EQ(f.mounter->unmounts.back(), (std::pair<std::string, bool>{"/mnt/B", true})) << row.name;
        EXPECT_EQ(f.mounter->unmounts.at(6), (std::pair<std::string, bool>{"/mnt/A", true})) << row.name;
        EXPECT_EQ(f.store->loadSettings(f.key).leftovers, Leftovers{}) << row.name;
    }
}

TEST(IMacDriveQuit, ASilentOrFailingIMacKeepsItsMountsAsLeftovers) {
    const struct {
        std::string name;
        bool answers;
        int32_t unmountAnswer;
        size_t calls;
        bool leftover;
    } cases[] = {
        {"unmounted", true, 0, 1, false},
        {"no longer mounted", true, DriveCodes::noSuchEntry, 1, false},
        {"failed", true, DriveCodes::ioError, 1, true},
        {"File Sharing silent", false, 0, 0, true},
    };
    for (const auto& c : cases) {
        QuitFixture q;
        auto& f = q.f;
        f.choose({"A"});
        f.start();
        // Set after the start, so A mounts while the iMac still answers and the silence begins
        // before the quit. With a silent probe no unmount is called and the mount goes straight to
        // the leftovers.
        f.probe->hosts[f.host] = c.answers;
        f.mounter->unmountAnswers["/mnt/A"] = {c.unmountAnswer};
        f.drive->quitUnmount();
        // An ioError ends after one call, without the further tries or the question that a busy
        // mount gets. noSuchEntry counts as unmounted, since the mount is gone already.
        EXPECT_EQ(f.mounter->unmounts.size(), c.calls) << c.name;
        EXPECT_EQ(f.store->loadSettings(f.key).leftovers, (c.leftover ? Leftovers{{"/mnt/A", f.host}} : Leftovers{}))
            << c.name;
        EXPECT_TRUE(q.asked.empty()) << c.name;
        EXPECT_EQ(f.drive->phase(f.key), Phase::idle) << c.name;
    }
}

TEST(IMacDriveQuit, AnUnmountThatNeverAnswersCannotHoldTheQuit) {
    QuitFixture q;
    auto& f = q.f;
    f.choose({"A"});
    f.start();
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    // Shared with the hook by value, because the thread inside the hook may still be there after
    // the quit has returned.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    f.mounter->beforeUnmount = [held, finished] {
        held.wait();
        finished->store(true);
    };
    const auto start = std::chrono::steady_clock::now();
    f.drive->quitUnmount();
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent, std::chrono::seconds(3));
    EXPECT_EQ(f.store->loadSettings(f.key).leftovers, (Leftovers{{"/mnt/A", f.host}}));
    // Lets the held hook go. The loop then waits for its store, so that the test does not end with
    // the unmount still stuck in the hook.
    release.set_value();
    while (!finished->load()) std::this_thread::yield();
}

TEST(IMacDriveQuit, QuittingWithNothingMountedTouchesNothing) {
    QuitFixture q;
    auto& f = q.f;
    // A leftover from an earlier run, with no mount of this run beside it. The quit must not
    // replace the list with an empty one, or the next start would have nothing to sweep.
    IMacDriveSettings kept;
    kept.leftovers = {{"/mnt/Old", f.host}};
    f.store->saveSettings(kept, f.key);
    f.drive->quitUnmount();
    EXPECT_TRUE(f.mounter->unmounts.empty());
    EXPECT_TRUE(q.asked.empty());
    EXPECT_EQ(f.store->loadSettings(f.key), kept);
}

TEST(IMacDriveQuit, TheNextStartKeepsOnlyLeftoversStillBusyOnTheSameIMac) {
    DriveFixture f;
    IMacDriveSettings settings;
    settings.leftovers = {{"/mnt/Busy", f.host}, {"/mnt/Moved", f.host}, {"/mnt/Plain", f.host}, {"/mnt/Free", f.host}};
    f.store->saveSettings(settings, f.key);
    f.mounter->remounts = {{"/mnt/Busy", "smb://jo@169.254.10.2/Busy"},
                           {"/mnt/Moved", "smb://jo@169.254.99.9/Moved"},
                           {"/mnt/Free", "smb://169.254.10.2/Free"}};
    f.mounter->unmountAnswers["/mnt/Busy"] = {DriveCodes::busy};
    f.park = true;
    f.drive->loadSavedSettings();
    EXPECT_EQ(f.store->loadSettings(f.key).leftovers.size(), 4u) << "the sweep runs off the main queue";
    ASSERT_EQ(f.parked.size(), 1u);
    f.parked[0]();
    f.pump();
    EXPECT_EQ(f.mounter->unmounts, (Unmounts{{"/mnt/Busy", false}, {"/mnt/Free", false}}));
    EXPECT_EQ(f.store->loadSettings(f.key).leftovers, (Leftovers{{"/mnt/Busy", f.host}}));
}

}  // namespace
}  // namespace tarnwick

// The drive's attempts, answers, retries, unmounts and helper check on
// scripted services with a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "tests/drive/DriveFixture.hpp"

namespace tarnwick {
namespace {

using testing::DriveFixture;
using Phase = IMacDrive::Phase;

// An answer with a status and nothing mounted. Tests queue these per share and a call takes the
// next one; once a share's queue is empty, the scripted mounter mounts it.
MountAnswer failed(int32_t status) { return {status, {}}; }

TEST(IMacDrive, AnAttemptLogsItsSharesAndMountsEachOnce) {
    DriveFixture f;
    f.choose({"A", "B"});
    f.park = true;  // the probe waits, so the attempt is seen in flight
    f.start();
    // The log shows the first eight characters of the attempt's id. The id has to be read while
    // the attempt is in flight, since attempt() is empty once the attempt has ended.
    EXPECT_EQ(f.lines.back(), f.line("attempt " + f.drive->attempt(f.key)->id.substr(0, 8) +
                                     " started: File Sharing at 169.254.10.2, then smb://169.254.10.2/A, "
                                     "smb://169.254.10.2/B (bound 40 s)"));
    EXPECT_EQ(f.drive->phase(f.key), Phase::connecting);
    // Turned off before the parked probe runs, so that the mount calls which follow from its
    // answer are not parked as well and the pump can take the attempt to its end.
    f.park = false;
    for (auto& w : f.parked) w();
    f.pump();
    EXPECT_EQ(f.drive->phase(f.key), Phase::inFinder);
    EXPECT_EQ(f.mounted(), (std::vector<IMacDrive::Mounted>{{f.host, "A", "/mnt/A"}, {f.host, "B", "/mnt/B"}}));
    EXPECT_FALSE(f.drive->attempt(f.key).has_value());
    ASSERT_EQ(f.mounter->calls.size(), 2u);
    // Mounts are written down as leftovers as soon as they stand, not just at quit. A run that
    // ends without unmounting them has then left a record for the next start's sweep.
    const auto leftovers = f.store->loadSettings(f.key).leftovers;
    EXPECT_EQ(leftovers, (std::vector<IMacDriveSettings::Leftover>{{"/mnt/A", f.host}, {"/mnt/B", f.host}}));
    // Everything chosen is mounted: a second connect mounts nothing.
    f.start();
    EXPECT_EQ(f.lines.back(), f.line("every chosen folder at 169.254.10.2 is mounted already"));
    EXPECT_EQ(f.mounter->calls.size(), 2u);
}

TEST(IMacDrive, RefusalsBeforeAnAttemptSayWhy) {
    struct Case {
        const char* name;
        std::function<void(DriveFixture&)> arrange;
        std::string host;
        std::string line;
        Phase phase;
    } cases[] = {
        {"drive off", [](DriveFixture&) {}, "169.254.10.2", "connect to 169.254.10.2: the drive is off", Phase::idle},
        {"no folders", [](DriveFixture& f) { f.choose({}); }, "169.254.10.2",
         "connect to 169.254.10.2: no folders chosen", Phase::idle},
        {"not the cable", [](DriveFixture& f) { f.choose({"A"}); }, "192.168.1.20",
         "retry 1 in 5 s (the cable rule refused the route)", Phase::notTheCable},
    };
    for (const auto& c : cases) {
        DriveFixture f;
        c.arrange(f);
        f.drive->startAttempt(f.key, c.host, f.local);
        f.pump();
        // The switch is checked before the folders: a new fixture has the drive off, and choosing
        // an empty list gets past that to the second refusal. A route that fails the cable rule is
        // different from both, as it counts as a failure and schedules a retry.
        EXPECT_EQ(f.lines.back(), f.line(c.line)) << c.name;
        EXPECT_EQ(f.drive->phase(f.key), c.phase) << c.name;
        EXPECT_TRUE(f.mounter->calls.empty()) << c.name;
    }
}

TEST(IMacDrive, FailuresInARowWaitLongerUpToAMinute) {
    DriveFixture f;
    f.choose({"A"});
    // Six failures for the first attempt and the five retries that follow it. With a shorter queue
    // a later retry would mount A and the row of failures would end.
    for (int i = 0; i < 6; ++i) f.mounter->answers["A"].push_back(failed(5));
    f.start();
    std::vector<std::string> retries;
    for (int i = 0; i < 6; ++i) {
        retries.push_back(f.lines.back());
        if (i == 5) break;
        // Timers fire in order; the run-out timers of ended attempts do nothing.
        while (f.lines.back() == retries.back()) {
            // Steps to whatever timer is due next, because the next one need not be the retry. The
            // attempts start at 0, 5, 15, 35 and 75 s, and the first one's 40 s bound falls due at
            // 40, between the fourth failure and its retry at 75.
            ASSERT_TRUE(f.clock->nextDeadline().has_value());
            f.advance(*f.clock->nextDeadline() - f.clock->now());
        }
    }
    // The wait doubles from 5 s and stops at 60: 5, 10, 20, 40, then 60 where doubling would give
    // 80.
    const std::vector<int> delays = {5, 10, 20, 40, 60, 60};
    for (size_t i = 0; i < delays.size(); ++i)
        EXPECT_EQ(retries[i], f.line("retry " + std::to_string(i + 1) + " in " + std::to_string(delays[i]) +
                                     " s (A: 5 (POSIX Input/output error))"));
    EXPECT_EQ(f.drive->failuresInARow(f.key), 6);
}

TEST(IMacDrive, AFailureWhileARetryIsPendingIsNotCounted) {
    DriveFixture f;
    f.choose({"A"});
    f.mounter->answers["A"].push_back(failed(5));
    f.start();
    const auto lines = f.lines.size();
    // The pending retry already covers this failure. Counting it too would lengthen the next wait
    // although no further attempt was made, so neither the count nor the log changes.
    f.drive->retryLater(f.key, "another failure");
    EXPECT_EQ(f.lines.size(), lines);
    EXPECT_EQ(f.drive->failuresInARow(f.key), 1);
    f.drive->endRetries(f.key);
    // The second call finds no retry waiting and logs nothing, which is why one line is added and
    // not two.
    f.drive->endRetries(f.key);
    EXPECT_EQ(f.lines.back(), f.line("retries end"));
    EXPECT_EQ(f.lines.size(), lines + 1);
    f.advance(5);  // the cancelled retry does nothing
    EXPECT_EQ(f.lines.size(), lines + 1);
}

TEST(IMacDrive, AFolderGoneFromTheIMacLeavesTheChoice) {
    DriveFixture f;
    f.choose({"A", "Disk"});
    // Loaded, changed and saved whole, so that marking Disk as a disk keeps the shares and the
    // switch that choose() has stored.
    auto s = f.store->loadSettings(f.key);
    s.disks = {"Disk"};
    f.store->saveSettings(s, f.key);
    f.mounter->answers["A"].push_back(failed(-6003));
    f.mounter->answers["Disk"].push_back(failed(2));  // a disk may just be unplugged
    f.start();
    // A answered -6003 and is taken out of the stored choice. Disk answered 2 and stays, as it is
    // listed under disks as well.
    EXPECT_EQ(f.store->loadSettings(f.key).shares, (std::vector<std::string>{"Disk"}));
    EXPECT_EQ(f.drive->phase(f.key), Phase::inFinder) << "the last answer (the disk's) decides the phase";
    DriveFixture g;
    g.choose({"A", "B"});
    g.mounter->answers["A"].push_back(failed(-6003));
    g.start();
    EXPECT_EQ(g.store->loadSettings(g.key).shares, (std::vector<std::string>{"B"}));
    EXPECT_EQ(g.mounted().size(), 1u);
    // A folder that is gone is not a failure to try again: B is mounted, the choice has shrunk to
    // what exists and no retry is counted.
    EXPECT_EQ(g.drive->failuresInARow(g.key), 0);
    // The gone folder's answer came first: after it the phase was folderGone.
    DriveFixture h;
    h.choose({"A"});
    h.mounter->answers["A"].push_back(failed(-6003));
    h.start();
    EXPECT_EQ(h.drive->phase(h.key), Phase::folderGone);
    EXPECT_TRUE(h.store->loadSettings(h.key).shares.empty());
}

TEST(IMacDrive, AKeptPasswordThatIsRefusedIsForgottenAndTheShareTriedWithout) {
    DriveFixture f;
    f.choose({"A"}, "anna");
    ASSERT_TRUE(f.signIns->keep(SecretBytes(bytesOf("old secret")), f.key, "anna"));
    f.mounter->answers["A"].push_back(failed(81));
    f.start();
    // Call 0 carries the kept password and is refused with 81. The password is then forgotten and
    // the same attempt calls again for the same account without one, which finds no scripted
    // failure left and mounts.
    ASSERT_EQ(f.mounter->calls.size(), 2u);
    EXPECT_EQ(f.mounter->calls[0].password, "old secret");
    EXPECT_EQ(f.mounter->calls[1].password, std::nullopt);
    EXPECT_EQ(f.mounter->calls[1].account, "anna");
    EXPECT_FALSE(f.signIns->keptPassword(f.key, "anna").has_value());
    EXPECT_TRUE(f.logged("smb://169.254.10.2/A answered 0 (ok) after 0 ms at /mnt/A; the sign-in the app kept was "
                         "refused first and is forgotten"));
    // The password must not reach the log, and the checks below look for it in the stored settings
    // too. It is passed to the mount call and kept by the sign-in store alone.
    for (const auto& l : f.lines) EXPECT_EQ(l.find("old secret"), std::string::npos) << l;
    EXPECT_EQ(f.defaults->dataForKey(std::string(DefaultsDriveStore::keyPrefix) + f.key).has_value(), true);
    const auto stored = stringOf(*f.defaults->dataForKey(std::string(DefaultsDriveStore::keyPrefix) + f.key));
    EXPECT_EQ(stored.find("old secret"), std::string::npos);
}

TEST(IMacDrive, ARefusedSignInIsNotRetried) {
    DriveFixture f;
    f.choose({"A"}, "anna");
    f.mounter->answers["A"].push_back(failed(80));
    f.start();
    EXPECT_EQ(f.drive->phase(f.key), Phase::signInRefused);
    EXPECT_EQ(f.lines.back(), f.line("not trying again: the iMac refused the sign-in (Sign In Again… is the person's)"));
    // The run-out timer of the ended attempt may still be set for 40 s. A first retry would be due
    // after 5 s, so a deadline below 40 would show that one had been scheduled.
    EXPECT_FALSE(f.clock->nextDeadline().has_value() && *f.clock->nextDeadline() < 40);
}

TEST(IMacDrive, ADisconnectTakesEveryMountDown) {
    DriveFixture f;
    f.choose({"A", "B"});
    f.start();
    ASSERT_EQ(f.mounted().size(), 2u);
    f.drive->disconnectFolders(f.key);
    f.pump();
    EXPECT_TRUE(f.logged(f.line("disconnect: 2 folder(s) come down, no retry while it lasts")));
    EXPECT_EQ(f.mounter->unmounts,
              (std::vector<std::pair<std::string, bool>>{{"/mnt/A", false}, {"/mnt/B", false}}));
    EXPECT_TRUE(f.mounted().empty());
    EXPECT_EQ(f.drive->phase(f.key), Phase::idle);
    // An unmount that succeeds also takes the mount out of the stored leftovers, so the next start
    // does not look for it.
    EXPECT_TRUE(f.store->loadSettings(f.key).leftovers.empty());
}

TEST(IMacDrive, BusyAndFailedUnmountsStayPendingAndAreTriedAgain) {
    struct Case {
        int32_t answer;
        Phase phase;
        bool failureLogged;
    } cases[] = {{16, Phase::filesOpen, false}, {5, Phase::idle, true}, {1, Phase::idle, true}};
    for (const auto& c : cases) {
        DriveFixture f;
        f.choose({"A"});
        f.start();
        // One scripted answer for the first unmount. The second finds the queue empty and
        // succeeds, which lets the rest of the test see the pending entry go.
        f.mounter->unmountAnswers["/mnt/A"] = {c.answer};
        f.drive->disconnectFolders(f.key);
        f.pump();
        EXPECT_EQ(f.drive->phase(f.key), c.phase) << c.answer;
        // The mount stays pending and stays in the leftovers until an unmount succeeds. If either
        // were dropped at the first failure, a share that is still mounted would be lost track of.
        EXPECT_EQ(f.drive->pendingUnmountList().count("/mnt/A"), 1u) << c.answer << ": the share is still mounted";
        EXPECT_EQ(f.store->loadSettings(f.key).leftovers.size(), 1u) << c.answer;
        // Busy is not logged as a failure: it means open files, which the filesOpen phase shows.
        // The answers 5 and 1 are logged and leave the phase idle.
        EXPECT_EQ(f.logged("unmounting /mnt/A failed: "), c.failureLogged) << c.answer;
        f.advance(3);
        EXPECT_EQ(f.mounter->unmounts.size(), 2u) << c.answer << ": tried again 3 s later";
        EXPECT_TRUE(f.drive->pendingUnmountList().empty()) << c.answer;
        EXPECT_EQ(f.drive->phase(f.key), Phase::idle) << c.answer;
        EXPECT_TRUE(f.store->loadSettings(f.key).leftovers.empty()) << c.answer;
    }
}

TEST(IMacDrive, AnUnmountThatKeepsFailingBacksOffAndIsLoggedOnceAMinute) {
    DriveFixture f;
    f.choose({"A"});
    f.start();
    // Far more failures than the 14 tries that fit into ten minutes, so the queue cannot run empty
    // and let an unmount succeed early.
    f.mounter->unmountAnswers["/mnt/A"] = std::deque<int32_t>(400, DriveCodes::ioError);
    f.drive->disconnectFolders(f.key);
    f.pump();
    std::vector<int> tries, logged;  // seconds after the disconnect
    size_t triesSeen = 0, linesSeen = 0;
    // Files the tries and failure lines that are new since the last look under the given second.
    // The two running counts keep an entry from being filed twice.
    const auto look = [&](int second) {
        for (; triesSeen < f.mounter->unmounts.size(); ++triesSeen) tries.push_back(second);
        for (; linesSeen < f.lines.size(); ++linesSeen)
            if (f.lines[linesSeen].find("unmounting /mnt/A failed: ") != std::string::npos) logged.push_back(second);
    };
    look(0);
    for (int second = 1; second <= 600; ++second) {
        f.advance(1);
        look(second);
    }
    // The gaps double from 3 s and stop at 60: 3, 6, 12, 24, 48, 60. Added up they give 3, 9, 21,
    // 45, 93 and 153 s, then a try once a minute.
    EXPECT_EQ(tries, (std::vector<int>{0, 3, 9, 21, 45, 93, 153, 213, 273, 333, 393, 453, 513, 573}));
    // The tries at 3, 9, 21 and 45 s fall within a minute of the line at 0 and stay quiet. The one
    // at 93 s is the sixth failure and is logged, which is where the "6 times in a row" below
    // comes from.
    EXPECT_EQ(logged, (std::vector<int>{0, 93, 153, 213, 273, 333, 393, 453, 513, 573}));
    EXPECT_TRUE(f.logged("(6 times in a row); it is tried again in 60 s"));
    // Once it comes down, the next failure starts again from 3 s.
    f.mounter->unmountAnswers["/mnt/A"] = {0};
    // The last failure was at 573 s, so the next try is due at 633 s. The clock stands at 600, and
    // 60 s more takes it past that.
    f.advance(60);
    EXPECT_TRUE(f.drive->pendingUnmountList().empty());
}

TEST(IMacDrive, WhileFileSharingIsSilentTheEighthUnmountIsForced) {
    DriveFixture f;
    f.choose({"A"});
    f.start();
    f.probe->hosts[f.host] = false;
    f.drive->disconnectFolders(f.key);
    f.pump();
    // The disconnect makes the first round and seven steps of 3 s make rounds two to eight, 21 s
    // in all. While File Sharing is silent, rounds one to seven make no unmount call, so the list
    // holds just the forced one. These rounds keep to 3 s and do not back off.
    for (int i = 0; i < 7; ++i) f.advance(3);
    EXPECT_EQ(f.mounter->unmounts, (std::vector<std::pair<std::string, bool>>{{"/mnt/A", true}}));
    EXPECT_TRUE(f.drive->pendingUnmountList().empty());
}

TEST(IMacDrive, AnUnmountThatNeverAnswersIsOverdueAfter15SecondsAndFreesParkedWork) {
    DriveFixture f;
    f.choose({"A"});
    f.start();
    // Holds back the unmount that the disconnect is about to start. Parking is turned off again
    // before the connect, so from then on that unmount is the one piece of work without an answer.
    f.park = true;
    f.drive->disconnectFolders(f.key);
    f.pump();
    ASSERT_EQ(f.parked.size(), 1u);
    f.park = false;
    f.drive->startAttempt(f.key, f.host, f.local);
    EXPECT_EQ(f.lines.back(), f.line("connect to 169.254.10.2 waits for an unmount to answer"));
    // Just short of the limit the connect is still waiting, and the one mount call is the one from
    // the start. The last 0.1 s makes 15, the unmount becomes overdue, and the waiting connect
    // makes the second call.
    f.advance(14.9);
    EXPECT_EQ(f.mounter->calls.size(), 1u);
    f.advance(0.1);
    EXPECT_EQ(f.drive->overdueUnmountList().count("/mnt/A"), 1u);
    EXPECT_EQ(f.mounter->calls.size(), 2u) << "the parked connect ran";
}

TEST(IMacDrive, TwoUnansweredCallsEndAHungHelper) {
    DriveFixture f;
    f.choose({"A"});
    f.helper->running = {{4711, DriveFixture::epoch + 4}};
    // The code for a call that macOS did not answer. Both go to the same share: the first is used
    // up by the start and the second by the retry 5 s later.
    f.mounter->answers["A"] = {failed(-1000060), failed(-1000060)};
    f.start();
    // One unanswered call is a strike but no reason to end the helper. The second one is, and the
    // strikes are cleared with it, so the count for a fresh helper starts from nothing.
    EXPECT_EQ(f.drive->strikes(f.key)->count, 1);
    EXPECT_TRUE(f.helper->endedPids.empty());
    f.advance(5);  // the retry
    EXPECT_EQ(f.helper->endedPids, std::vector<int32_t>{4711});
    const auto since = IMacDrive::helperTimeText(DriveFixture::epoch + 4);
    EXPECT_TRUE(f.logged(f.line("macOS's mount helper (pid 4711, running since " + since +
                                ") answered none of them while the iMac's file sharing answers: ended; macOS starts "
                                "a fresh one at the next mount")));
    EXPECT_EQ(f.drive->helpersEnded(), 1);
    EXPECT_FALSE(f.drive->strikes(f.key).has_value());
    EXPECT_EQ(f.drive->mountCallsInFlight(f.key), 0);
}

TEST(IMacDrive, ARunEndsAtMostTwoHelpers) {
    DriveFixture f;
    f.choose({"A"});
    // Two unanswered calls in each of the three rounds, enough to reach the point where a helper
    // would be ended every time.
    for (int i = 0; i < 6; ++i) f.mounter->answers["A"].push_back(failed(-1000060));
    for (int round = 0; round < 3; ++round) {
        // A new pid and start time per round stand for the fresh helper that macOS starts after
        // the last one was ended. The third, 102, stays running because the limit counts the whole
        // run of the app and not one helper.
        f.helper->running = {{100 + round, DriveFixture::epoch + f.clock->now()}};
        f.drive->startAttempt(f.key, f.host, f.local);
        f.pump();
        // Cancels the retry that the unanswered call has scheduled, so that a round consists of
        // just the two attempts started here.
        f.drive->endRetries(f.key);
        f.drive->startAttempt(f.key, f.host, f.local);
        f.pump();
        f.drive->endRetries(f.key);
    }
    EXPECT_EQ(f.helper->endedPids, (std::vector<int32_t>{100, 101}));
    EXPECT_TRUE(f.logged(f.line("macOS's mount helper is left alone: this run of the app has ended 2 helpers already")));
}

TEST(IMacDrive, ASilentFileSharingLeavesTheHelperAlone) {
    DriveFixture f;
    f.choose({"A"});
    // The probe still answers, so the mounts are tried. It is the separate negotiate check that
    // fails, which puts the cause at the iMac, and ending the helper would not help.
    f.helper->negotiateAnswer = false;
    f.helper->running = {{7, DriveFixture::epoch}};
    f.mounter->answers["A"] = {failed(-1000060), failed(-1000060)};
    f.start();
    f.advance(5);
    EXPECT_TRUE(f.logged(f.line("the iMac's file sharing does not answer a negotiate at 169.254.10.2; mount helpers "
                                "of this user: pid 7 since " + IMacDrive::helperTimeText(DriveFixture::epoch))));
    EXPECT_TRUE(f.helper->endedPids.empty());
}

TEST(IMacDrive, AnAttemptThatRunsOutAsksForARetryAndLateAnswersAreStrays) {
    DriveFixture f;
    f.choose({"A"});
    f.park = true;
    f.start();
    for (auto& w : f.parked) w();  // the probe answers; the mount call is parked
    // Removes the probe job that has just run. This comes before the pump, because the pump is
    // what parks the mount call, and that call should be the one entry left.
    f.parked.erase(f.parked.begin());
    f.pump();
    ASSERT_EQ(f.parked.size(), 1u);
    f.advance(40);
    // The attempt has ended, so its id is read from the log: the eight characters after the
    // prefix. The line is the last but one, as the retry's line follows it.
    const auto id8 = f.lines[f.lines.size() - 2].substr(std::string("[drive] KEY12345: attempt ").size(), 8);
    EXPECT_EQ(f.lines[f.lines.size() - 2],
              f.line("attempt " + id8 + " ran out after 40 s with 1 mount call(s) unanswered"));
    EXPECT_EQ(f.lines.back(), f.line("retry 1 in 5 s (attempt ran out after 40 s)"));
    EXPECT_EQ(f.drive->phase(f.key), Phase::connecting);
    // Turned off so that the unmount of the late mount can run during the pump instead of being
    // parked in its turn.
    f.park = false;
    f.parked.back()();  // the late answer mounts after all
    f.pump();
    EXPECT_TRUE(f.logged(f.line("late answer, its attempt had ended: smb://169.254.10.2/A answered 0 (ok)")));
    // The attempt that asked for this mount is over, so its result is not taken into the drive's
    // mounts. Left standing, it would be a mount that the drive does not know of.
    EXPECT_EQ(f.mounter->unmounts, (std::vector<std::pair<std::string, bool>>{{"/mnt/A", false}}))
        << "a stray is taken down";
}

TEST(IMacDrive, ALateMountThroughTheHookIsTakenDownUnlessItIsOurs) {
    DriveFixture f;
    f.choose({"A"});
    f.start();
    // Reports two mount points at once. /mnt/A is among the drive's own mounts and stays;
    // /mnt/elsewhere is not and is unmounted without force.
    f.mounter->hook(f.host, {"/mnt/A", "/mnt/elsewhere"});
    f.pump();
    EXPECT_TRUE(f.logged(f.line("a mount at 169.254.10.2 finished after its call stopped waiting: /mnt/A, /mnt/elsewhere")));
    EXPECT_EQ(f.mounter->unmounts, (std::vector<std::pair<std::string, bool>>{{"/mnt/elsewhere", false}}));
}

// Without a worker, probes and mounts run on the drive's queues and their
// results come back through the main queue.
TEST(IMacDrive, BlockingWorkRunsOffTheMainQueueAndComesBackToIt) {
    auto main = std::make_shared<PumpedQueue>("app.tarnwick.test.main", true);
    auto mounter = std::make_shared<testing::ScriptedMounter>();
    auto store = std::make_shared<DefaultsDriveStore>(UserDefaults::ephemeral());
    IMacDrive::Parts parts;
    parts.netfs = mounter;
    parts.probe = std::make_shared<testing::ScriptedProbe>();
    parts.store = store;
    // The route has to pass the cable rule before work is started: one interface that covers the
    // iMac, and a cable test that accepts any name.
    parts.interfaces = [] { return std::vector<CableRoute::Interface>{{"bridge0", DriveFixture::local, "255.255.0.0"}}; };
    parts.isCable = [](const std::string&) { return true; };
    parts.mainQueue = main;
    parts.log = [](const std::string&) {};
    auto drive = IMacDrive::make(std::move(parts));
    IMacDriveSettings s;
    s.enabled = true;
    s.shares = {"A"};
    store->saveSettings(s, "key");
    drive->startAttempt("key", DriveFixture::host, DriveFixture::local);
    // The main queue has not been pumped yet, so no result can have come back. An inFinder here
    // would mean that the probe and the mount ran inside startAttempt.
    EXPECT_EQ(drive->phase("key"), Phase::connecting) << "nothing blocking ran on the caller";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The work runs on real threads, so the loop pumps the main queue until the result has
    // arrived. The 5 s bound makes a lost result fail the check below instead of hanging the test.
    while (drive->phase("key") != Phase::inFinder && std::chrono::steady_clock::now() < deadline) {
        main->runUntilIdle();
        std::this_thread::yield();
    }
    EXPECT_EQ(drive->phase("key"), Phase::inFinder);
    EXPECT_EQ(drive->mounts.get().at("key").size(), 1u);
}

// A sign-in store whose changes wait, as the keyring's do while its prompt
// is open (at most `holdFor`, so that a change made on the caller's thread
// ends the test instead of hanging it).
class HeldSignIns final : public DriveSignIns {
public:
    std::optional<SecretBytes> keptPassword(const std::string&, const std::string&) override { return std::nullopt; }
    bool keep(const SecretBytes&, const std::string& key, const std::string& account) override {
        return change("keep " + key + " for " + account);
    }
    void forget(const std::string& key) override { change("forget " + key); }
    void forgetIfPassword(const std::string& key, const SecretBytes&) override { change("forget if " + key); }

    // The flag stays set, so changes that begin after the answer pass without waiting.
    void answer() {
        std::lock_guard lock(mutex_);
        answered_ = true;
        wake_.notify_all();
    }
    std::vector<std::string> changes() {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    static constexpr std::chrono::seconds holdFor{3};

private:
    // The wait gives up the mutex, which lets answer() and changes() take it in the meantime. The
    // change is written down after the wait, so the list shows the order in which changes were
    // completed and not the order in which they were asked for.
    bool change(const std::string& what) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, holdFor, [this] { return answered_; });
        changes_.push_back(what);
        return true;
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    bool answered_ = false;
    std::vector<std::string> changes_;
};

TEST(IMacDrive, SignInChangesWaitOffTheMainQueueAndLandInOrder) {
    auto main = std::make_shared<PumpedQueue>("app.tarnwick.test.main", true);
    auto signIns = std::make_shared<HeldSignIns>();
    auto store = std::make_shared<DefaultsDriveStore>(UserDefaults::ephemeral());
    std::vector<std::string> lines;
    IMacDrive::Parts parts;
    parts.netfs = std::make_shared<testing::ScriptedMounter>();
    parts.probe = std::make_shared<testing::ScriptedProbe>();
    parts.store = store;
    parts.signIns = signIns;
    parts.mainQueue = main;
    parts.log = [&lines](const std::string& line) { lines.push_back(line); };
    auto drive = IMacDrive::make(std::move(parts));
    IMacDriveSettings s;
    // The stored account is what the later calls go by: the second one compares it with "bert",
    // and the third one keeps the typed password under it.
    s.account = "anna";
    store->saveSettings(s, "KEY00001");

    // The person forgets an iMac, and the walk keeps another's sign-in: both return at once.
    const auto asked = std::chrono::steady_clock::now();
    drive->forgetSignIn("KEY00001");
    // No password but an earlier account: the stored account is now anna, so a sign-in kept for
    // bert no longer fits and is forgotten. The call after it has a password and no earlier
    // account, and keeps it.
    drive->keepPageSignIn("KEY00001", nullptr, std::string("bert"));
    const SecretBytes typed(bytesOf("hunter2"));
    drive->keepPageSignIn("KEY00001", &typed, std::nullopt);
    // Half of holdFor is 1 s, as whole seconds are divided. A change made on this thread would
    // wait the full 3 s and go over it.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, HeldSignIns::holdFor / 2) << "a change waited on the caller's queue";
    main->runUntilIdle();
    EXPECT_TRUE(lines.empty()) << "a change was logged before the store answered";

    signIns->answer();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (lines.size() < 3 && std::chrono::steady_clock::now() < until) {
        main->runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The three changes reach the store in the order they were asked for. If the keep overtook a
    // forget, the password typed last would be lost.
    EXPECT_EQ(signIns->changes(), (std::vector<std::string>{"forget KEY00001", "forget KEY00001", "keep KEY00001 for anna"}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[drive] KEY00001: the iMac was forgotten: a sign-in the app kept for it is forgotten too",
                         "[drive] KEY00001: the account is anna now, not bert: a sign-in the app kept is forgotten",
                         "[drive] KEY00001: the sign-in from the app's own page is kept in the Keychain for anna: every "
                         "later connect uses it"}));
}

TEST(IMacDrive, HelperWordsAndStartTimesAreWrittenTheDrivesWay) {
    const char* before = std::getenv("TZ");
    // Copied before TZ is set, since the pointer from getenv may no longer hold the old value
    // after that. Whether it was null is remembered too, so that a TZ that was not set is removed
    // again and not left as an empty one.
    const std::string saved = before ? before : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(IMacDrive::helperTimeText(DriveFixture::epoch), "5 Mar 14:03:09");
    // 30 days after 5 March is 4 April, as March has 31 days. The 0.9 s is cut off and not rounded
    // up to :10.
    EXPECT_EQ(IMacDrive::helperTimeText(DriveFixture::epoch + 86400 * 30 + 0.9), "4 Apr 14:03:09");
    if (before) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    using K = MountHelperEnd::Kind;
    EXPECT_EQ(IMacDrive::helperEndText({K::refused, 3}), "could not be ended (3 (POSIX No such process))");
    EXPECT_EQ(IMacDrive::helperEndText({K::didNotEnd, 0}),
              "did not end (still running after SIGTERM and SIGKILL); the drive goes on trying");
}

// Work parked behind the iMac's mount calls: the person's request runs first;
// the automatic connect runs at once, or after the attempt the person's
// request started.
TEST(IMacDrive, ThePersonsRequestRunsBeforeTheConnectThatWaited) {
    for (const bool personStartsAnAttempt : {false, true}) {
        DriveFixture f;
        f.choose({"A"});
        f.park = true;
        f.start();
        f.parked.front()();  // the probe answers; the mount call stays parked
        f.pump();
        ASSERT_EQ(f.drive->mountCallsInFlight(f.key), 1);
        // Taken by the mount call that is still parked. Its attempt ends without mounting A, so
        // both pieces of waiting work find something left to connect.
        f.mounter->answers["A"].push_back(failed(5));
        std::vector<std::string> ran;
        // A true result means that the work was parked and not run. The connect is handed in first
        // and the person's request second, so the order of handing in cannot be what puts the
        // person first.
        ASSERT_TRUE(f.drive->waitForMountCalls(f.key, false, [&] { ran.push_back("connect"); }));
        ASSERT_TRUE(f.drive->waitForMountCalls(f.key, true, [&, personStartsAnAttempt] {
            ran.push_back("person");
            if (personStartsAnAttempt) {
                f.choose({"A", "B"});
                // Parks the probe of the person's attempt, so that the attempt is still running
                // when the connect's turn comes.
                f.park = true;
                f.drive->startAttempt(f.key, f.host, f.local);
            }
        }));
        f.park = false;
        // The last parked entry is the mount call. Its answer frees the waiting work, and the pump
        // runs it.
        f.parked.back()();
        f.pump();
        if (!personStartsAnAttempt) {
            EXPECT_EQ(ran, (std::vector<std::string>{"person", "connect"}));
            continue;
        }
        // The connect has not run yet: started now, it would meet the attempt that the person's
        // request has just begun.
        EXPECT_EQ(ran, (std::vector<std::string>{"person"}));
        EXPECT_TRUE(f.logged(f.line("the connect that waited runs after the person's request")));
        // The person's attempt ends (its probe finds File Sharing silent): the
        // connect runs then.
        f.probe->hosts[f.host] = false;
        // This time the last entry is the probe of the person's attempt, parked from inside the
        // request.
        f.parked.back()();
        f.pump();
        EXPECT_TRUE(f.logged(f.line("the retry that came due during an attempt runs now")));
    }
}

}  // namespace
}  // namespace tarnwick

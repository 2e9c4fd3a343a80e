// The record of what the sound relays change on the sound server: written
// before the change, with the person's own output and input (never one of
// the app's devices), read back only for a run that has ended, and removed
// only while it still tells of the run that put it back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "relays/SoundRestoreRecord.hpp"
#include "tests/support/EndedProcess.hpp"
#include "tests/support/HostileInput.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class SoundRestore : public ::testing::Test {
protected:
    void write(const SoundRestoreFacts& facts) {
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream(file_) << facts.toJson();
    }
    TempDir folder_;
    std::filesystem::path file_ = folder_ / "state" / "sound-restore.json";
};

TEST_F(SoundRestore, TheRecordIsWrittenBeforeTheFirstChangeAndKeepsThePersonsDevices) {
    int firstWrites = 0;
    SoundRestoreRecord record(file_, [&] {
        ++firstWrites;
        EXPECT_FALSE(std::filesystem::exists(file_)) << "the hook runs before the first write";
    });
    record.outputMaking("unix:/run/pulse", "Speakers", "Microphone");
    ASSERT_TRUE(record.read());
    EXPECT_EQ(*record.read(), (SoundRestoreFacts{thisProcess(), "unix:/run/pulse", "Speakers", "Microphone"}));

    // A later start finds the app's own devices in the defaults (left by an
    // earlier run): they are no one's choice, the person's stay.
    record.outputRemoved();
    EXPECT_FALSE(std::filesystem::exists(file_));
    write({thisProcess(), "unix:/run/pulse", "Speakers", "Microphone"});
    record.outputMaking("unix:/run/pulse", kIMacOutputUID, std::string(kIMacOutputUID) + ".monitor");
    EXPECT_EQ(record.read()->outputBefore, "Speakers");
    EXPECT_EQ(record.read()->inputBefore, "Microphone");

    // The routing names the output in use at its change; the iMac output itself is never recorded.
    record.defaultOutputChanging("Headphones");
    record.defaultOutputChanging(kIMacOutputUID);
    EXPECT_EQ(record.read()->outputBefore, "Headphones");
    EXPECT_EQ(record.read()->server, "unix:/run/pulse");
    EXPECT_EQ(firstWrites, 1);
}

TEST_F(SoundRestore, OnlyARecordOfAnEndedRunIsPutBackAndOnlyThatRecordIsForgotten) {
    SoundRestoreRecord record(file_);
    const ProcessIdentity ended = endedProcess();
    struct Row {
        const char* name;
        ProcessIdentity owner;
        std::optional<int32_t> parent;
        bool putBack;
    };
    const Row rows[] = {
        {"an ended run, at the start", ended, std::nullopt, true},
        {"this run's own, at the start", thisProcess(), std::nullopt, false},
        {"the watcher's ended parent", ended, ended.pid, true},
        {"another ended run than the watcher's parent", ended, ended.pid + 1, false},
        {"a parent that still runs", thisProcess(), thisProcess().pid, false},
        {"the pid of the ended run given to a later process", {thisProcess().pid, thisProcess().started + 1}, std::nullopt,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write({row.owner, "", "Speakers", std::nullopt});
        EXPECT_EQ(record.leftBehind(row.parent).has_value(), row.putBack);
    }

    // A newer run wrote its own record while this one was put back: it stays.
    const SoundRestoreFacts old{ended, "", "Speakers", std::nullopt};
    write({thisProcess(), "", "Headphones", std::nullopt});
    record.forget(old);
    EXPECT_TRUE(std::filesystem::exists(file_));
    write(old);
    record.forget(old);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(SoundRestore, ATextThatIsNoRecordIsNone) {
    const char* texts[] = {
        "", "[]", "{}", R"({"pid": 12})", R"({"pid": "12", "started": 3, "server": ""})",
        R"({"pid": 0, "started": 3, "server": ""})", R"({"pid": -4, "started": 3, "server": ""})",
        R"({"pid": 12, "started": -3, "server": ""})", R"({"pid": 12, "started": 3, "server": 7})",
    };
    for (const char* text : texts) EXPECT_FALSE(SoundRestoreFacts::fromJson(text)) << text;
    const SoundRestoreFacts facts{{12, 3}, "unix:/x", std::nullopt, "Microphone"};
    EXPECT_EQ(SoundRestoreFacts::fromJson(facts.toJson()), facts);
}

// sound-restore.json out of shape anywhere (another program or an earlier
// build wrote it) reads as no record, and nothing is thrown: a pid past 32
// bits is not read as a smaller one.
TEST_F(SoundRestore, ARecordOutOfShapeAnywhereIsNone) {
    const SoundRestoreFacts facts{{12, 3}, "unix:/x", "Speakers", "Microphone"};
    expectWrongShapesRead(
        facts.toJson(), [](std::string_view text) { return SoundRestoreFacts::fromJson(std::string(text)).has_value(); },
        [](const WrongShape& s) {
            return (s.kind == WrongShape::Kind::null && s.path.ends_with("Before")) ||
                   (s.kind == WrongShape::Kind::wide && s.path == "/started") || s.kind == WrongShape::Kind::longText;
        });
}

}  // namespace

// The daily health and clock logs on a pumped queue with a manual clock, in a
// temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>

#include "diagnostics/HealthLog.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;

namespace tarnwick {
namespace {

// Seconds since 1970 of a UTC date and time.
double utc(int year, int month, int day, int hour, int minute, double seconds) {
    // tm counts years from 1900 and months from 0. timegm reads the fields as UTC, so the expected
    // file dates do not depend on the machine's time zone.
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
    tm.tm_hour = hour, tm.tm_min = minute;
    return static_cast<double>(::timegm(&tm)) + seconds;
}

HealthSample sample(double time, std::string session, int64_t sent = 60) {
    // Whatever is not set here stays unset and shows up as an empty quoted column in the rows
    // below.
    HealthSample s;
    s.time = time;
    s.sessionID = std::move(session);
    s.framesSent = sent;
    return s;
}

// Counts line ends, so a last row cut off before its newline would not be counted.
size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Each test gets a fresh folder path that does not exist yet, which lets tests see whether the log
// creates it. The members are declared in the order they depend on each other, as folder is built
// from temp.
struct HealthLogTest : ::testing::Test {
    testing::TempDir temp;
    fs::path folder = temp / "state/Tarnwick";
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("app.tarnwick.Tarnwick.health-log", true);
    double wallNow = utc(2026, 12, 15, 9, 0, 0);

    std::shared_ptr<HealthLog> make(bool timer = false, uint64_t daily = HealthLog::sizeLimit,
                                    uint64_t total = HealthLog::sizeLimit) {
        // The clock reads wallNow through the fixture, so a log must not be used after its test
        // has ended. With the timer off, as by default, tests get their rows written by ending a
        // session.
        return HealthLog::make({folder, queue, [this] { return wallNow; }, timer, daily, total});
    }
    std::string file(const std::string& name) { return testing::readFile(folder / name); }
    void endAndWait(HealthLog& log, const std::string& id) {
        // Ending a session only takes effect once the queue has run. It writes out the pending
        // rows of other sessions as well, which is why some tests pass an id that has no samples.
        log.endSession(id);
        queue->runUntilIdle();
    }
};

TEST_F(HealthLogTest, SamplesOfTwoSessionsAcrossMidnightLandInTheFileOfTheirOwnDate) {
    auto log = make();
    // A tenth of a second before midnight: subtracting 0.8 gives 23:59:59.1, still the same
    // second, and adding 0.2 gives 00:00:00.1 on the next day. The file follows the sample's own
    // time, not the wall clock, which already stands at the 15th.
    const double lastOfDay = utc(2026, 12, 14, 23, 59, 59.9);
    log->appendSample(sample(lastOfDay - 1, "A"));
    log->appendSample(sample(lastOfDay, "A"));
    log->appendSample(sample(lastOfDay - 0.8, "A"));  // same second as the one before: dropped
    log->appendSample(sample(lastOfDay - 0.8, "B"));  // another session in that second: kept
    log->appendSample(sample(lastOfDay + 0.2, "A"));  // 00:00:00.100 the next day
    log->appendSample(sample(lastOfDay + 1.2, "B"));
    endAndWait(*log, "A");
    // After the session's end the same second is accepted again.
    log->appendSample(sample(lastOfDay + 0.2, "A", 7));
    endAndWait(*log, "B");

    const std::string header = HealthLog::healthHeader();
    EXPECT_EQ(file("health-2026-12-14.csv"),
              header + "\"2026-12-14T23:59:58.900Z\",\"A\",\"60\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\n" +
                  "\"2026-12-14T23:59:59.900Z\",\"A\",\"60\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\n" +
                  "\"2026-12-14T23:59:59.100Z\",\"B\",\"60\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\n");
    const std::string next = file("health-2026-12-15.csv");
    // rfind from position 0 can only match at the start, so this checks that the file begins with
    // the header.
    EXPECT_EQ(next.rfind(header, 0), 0u);
    EXPECT_EQ(lineCount(next), 4u);  // header, A at 00:00:00, B at 00:00:01, A again after its end
    EXPECT_NE(next.find("\"2026-12-15T00:00:00.100Z\",\"A\",\"7\""), std::string::npos);
}

TEST_F(HealthLogTest, RowsFormatEachColumnAsTheFileExpects) {
    HealthSample full = sample(utc(2026, 12, 15, 9, 30, 12.345), "say \"hi\"", 59);
    // 30.456 is rounded to 30.46 and 21.4 padded to 21.40. Infinity and NaN become empty columns,
    // like values never set.
    full.framesShown = 58, full.onTimePercent = 97, full.panelP50Ms = 21.4, full.panelP90Ms = 30.456;
    full.linkMBps = std::numeric_limits<double>::infinity(), full.encoderMs = std::nan("");
    full.droppedFrames = 2, full.presentMode = "mailbox", full.deepColour = true;
    HealthSample off = sample(utc(2026, 12, 15, 9, 30, 13), "s");
    // Deep colour has three states: yes, no, and empty when unset, so false must not look like
    // unset.
    off.deepColour = false;
    struct Case {
        HealthSample in;
        std::string row;
    } cases[] = {
        {full, R"("2026-12-15T09:30:12.345Z","say ""hi""","59","58","97","21.40","30.46","","","2","mailbox","yes")"
               "\n"},
        {off, R"("2026-12-15T09:30:13.000Z","s","60","","","","","","","","","no")"
              "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(HealthLog::healthRow(c.in), c.row);

    // Each figure has its own precision: 10.04 becomes 10.0, 1.234 becomes 1.23 and 0.5 becomes
    // 0.500. The three counts share one column, joined by slashes.
    HealthClockEvent e{utc(2026, 12, 15, 0, 0, 1), "s", "jumpy", 10.04, 600, 3, 4, 1, {10, 0, 2}, 1.234, 0.5};
    EXPECT_EQ(HealthLog::clockRow(e),
              R"("2026-12-15T00:00:01.000Z","s","jumpy","10.0","600","3","4","1","10/0/2","1.23","0.500")"
              "\n");
}

TEST_F(HealthLogTest, TheFlushTimerWritesEveryFiveSecondsAndClockRowsGoToTheirOwnFile) {
    auto log = make(true);
    log->appendSample(sample(wallNow, "A"));
    log->appendClockEvent({wallNow, "A", "steady", 10, 600, 0, 0, 0, {}, std::nullopt, std::nullopt});
    // Just short of five seconds nothing has touched the disk, not even the folder. The next step
    // reaches 5.1 s and passes the flush.
    queue->advance(4.9);
    EXPECT_FALSE(fs::exists(folder));
    queue->advance(0.2);
    EXPECT_EQ(lineCount(file("health-2026-12-15.csv")), 2u);
    EXPECT_EQ(file("clock-2026-12-15.csv"),
              std::string(HealthLog::clockHeader()) +
                  R"("2026-12-15T09:00:00.000Z","A","steady","10.0","600","0","0","0","","","")"
                  "\n");
    // The folder is open to its owner alone, with no rights for group or others.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(HealthLogTest, ADayFileTakesABatchUpToExactlyItsLimit) {
    // A row of exactly 100 bytes, then one of 101, onto a file of 52,428,700 bytes.
    const std::string bare = HealthLog::healthRow(sample(wallNow, ""));
    for (size_t length : {size_t{100}, size_t{101}}) {
        SCOPED_TRACE(length);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path day = folder / "health-2026-12-15.csv";
        { std::ofstream(day) << "x"; }
        // Grows the file without writing its content. As it is not empty the row goes in without a
        // header, leaving exactly 100 bytes of room.
        fs::resize_file(day, HealthLog::sizeLimit - 100);
        testing::LogRecorder lines;
        auto log = make();
        log->appendSample(sample(wallNow, std::string(length - bare.size(), 's')));
        endAndWait(*log, "");
        // A row of 100 bytes fills the file to the limit. One of 101 is refused whole, with no
        // part of it written, and the refusal is logged.
        EXPECT_EQ(fs::file_size(day), length == 100 ? HealthLog::sizeLimit : HealthLog::sizeLimit - 100);
        EXPECT_EQ(lines.contains("Tarnwick: daily health log reached its size limit"), length == 101);
    }
}

TEST_F(HealthLogTest, TheSweepKeepsAWeekAndDropsClockFilesFirstWhenTheFolderIsFull) {
    fs::create_directories(folder);
    const auto put = [&](const std::string& name, size_t bytes) {
        std::ofstream(folder / name) << std::string(bytes, 'x');
    };
    // Today is the 15th, so files of the 7th are past the week and those of the 8th are just
    // inside it. The last two names do not fit the pattern and must survive whatever their date.
    for (const char* name : {"health-2026-12-07.csv", "clock-2026-12-07.csv", "health-2026-12-08.csv",
                             "health-notes.csv", "clock-2026-12-07.csv.bak"})
        put(name, 10);
    put("clock-2026-12-09.csv", 300);
    put("clock-2026-12-10.csv", 300);
    put("health-2026-12-09.csv", 400);
    testing::LogRecorder lines;
    // After the sweep by age 10 + 300 + 300 + 400 = 1010 bytes remain, over the limit of 1000 even
    // before today's file. Dropping the older clock file is enough, so the health file of the 8th
    // stays although it is older.
    auto log = make(false, HealthLog::sizeLimit, 1000);
    log->appendSample(sample(wallNow, "A"));
    endAndWait(*log, "A");
    // Kept: -08 (10), clock -10 (300), health -09 (400), today's (header and a row).
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"clock-2026-12-07.csv.bak", "clock-2026-12-10.csv",
                                              "health-2026-12-08.csv", "health-2026-12-09.csv",
                                              "health-2026-12-15.csv", "health-notes.csv"}));
    EXPECT_FALSE(lines.contains("health log write failed"));
}

TEST_F(HealthLogTest, WhileWritesFailADaysPendingRowsStopAtTheDailyLimit) {
    const std::string row = HealthLog::healthRow(sample(wallNow, "A"));
    // Room for the header and ten rows. The times differ only in digits, so each row has the same
    // length.
    const uint64_t limit = std::string(HealthLog::healthHeader()).size() + 10 * row.size();
    fs::create_directories(folder.parent_path());
    { std::ofstream(folder) << "a file where the folder should be"; }
    testing::LogRecorder lines;
    auto log = make(false, limit);
    for (int i = 0; i < 40; ++i) {
        log->appendSample(sample(wallNow + i, "A"));
        // Flushes after every tenth sample, four times in all, and each attempt fails because a
        // plain file occupies the folder's path. Another id is used so that session A stays open.
        if (i % 10 == 9) endAndWait(*log, "other");
    }
    EXPECT_EQ(lines.count("Tarnwick: health log write failed"), 4u);
    // With the obstacle gone the next flush can create the folder and write what was kept. Rows 10
    // to 39 were dropped on arrival, so the last one written is from 09:00:09.
    fs::remove(folder);
    endAndWait(*log, "A");
    // The ten oldest rows waited and fit the new file exactly.
    const std::string written = file("health-2026-12-15.csv");
    EXPECT_EQ(written.size(), limit);
    EXPECT_EQ(lineCount(written), 11u);
    EXPECT_NE(written.find("09:00:09.000Z"), std::string::npos);
}

TEST_F(HealthLogTest, TheRingKeepsTheLatest300SamplesOldestFirst) {
    auto log = make();
    // Samples are numbered 0 to 300 through framesSent, one more than the ring holds, so number 0
    // is the one pushed out.
    for (int i = 0; i < 301; ++i) log->appendSample(sample(wallNow + i, "A", i));
    std::vector<HealthSample> got;
    log->samples([&](std::vector<HealthSample> ring) { got = std::move(ring); });
    // The ring is handed over in a callback, so the queue has to run before got is read.
    queue->runUntilIdle();
    ASSERT_EQ(got.size(), 300u);
    EXPECT_EQ(got.front().framesSent, 1);
    EXPECT_EQ(got.back().framesSent, 300);
}

TEST_F(HealthLogTest, WithNothingToWriteAFlushMakesNoFolder) {
    auto log = make(true);
    // Eleven seconds cover two timer flushes, and the session's end asks for one more; none of
    // them has rows.
    queue->advance(11);
    endAndWait(*log, "A");
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace tarnwick

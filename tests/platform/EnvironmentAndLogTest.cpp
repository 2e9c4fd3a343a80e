/*
 * Exercises environment access, the log, the byte codecs, the random source and the clocks through
 * their public calls. The log tests write to one real file shared by the whole process, so they
 * search it for their own text instead of comparing its full content. Several tests alter
 * process-wide state (a variable, the log's observer, the log file itself) and put it back before
 * they end, because the tests after them run on the same state.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/Bytes.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/Random.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

TEST(Environment, ReadAfreshAtEveryCall) {
    // Cleared first, so a value inherited from the shell cannot decide the result. An absent
    // variable then reads as on: "0" turns this kind of switch off, absence does not.
    Environment::unset("TK_TEST_SWITCH");
    EXPECT_EQ(Environment::get("TK_TEST_SWITCH"), std::nullopt);
    EXPECT_TRUE(Environment::isOnUnlessZero("TK_TEST_SWITCH"));
    Environment::set("TK_TEST_SWITCH", "0");
    EXPECT_EQ(Environment::get("TK_TEST_SWITCH"), "0");
    EXPECT_FALSE(Environment::isOnUnlessZero("TK_TEST_SWITCH"));
    EXPECT_FALSE(Environment::isOne("TK_TEST_SWITCH"));
    Environment::set("TK_TEST_SWITCH", "1");
    EXPECT_TRUE(Environment::isOne("TK_TEST_SWITCH"));
    Environment::unset("TK_TEST_SWITCH");
}

TEST(Environment, TestHostCheckFollowsTheVariable) {
    EXPECT_TRUE(isRunningUnderTestHost());  // the test main set it, empty
    Environment::unset("XCTestConfigurationFilePath");
    EXPECT_FALSE(isRunningUnderTestHost());
    Environment::set("XCTestConfigurationFilePath", "");
    EXPECT_TRUE(isRunningUnderTestHost());
}

TEST(Log, LinesReachTheLogFileWithTheirText) {
    const std::string path = Log::logFilePath();
    EXPECT_EQ(path, (std::filesystem::path(Environment::value("HOME")) / ".local/state/tarnwick/Tarnwick.sender.stderr.log").string());
    Log log("connection");
    const int pid = 4242;
    log.info("another Tarnwick (pid {}) is running: this copy quits", pid);
    log.notice("connect: ratio {:.3f}", 0.5);
    Log::flush();
    const std::string text = tarnwick::testing::readFile(path);
    EXPECT_NE(text.find("connection another Tarnwick (pid 4242) is running: this copy quits"), std::string::npos) << text;
    EXPECT_NE(text.find("connect: ratio 0.500"), std::string::npos);
}

// Every line is in the file as soon as it is logged, whatever its level:
// none waits in a buffer for a later, weightier line or for the exit.
TEST(Log, EveryLineIsInTheFileAsSoonAsItIsLogged) {
    const std::string path = Log::logFilePath();
    Log log("connection");
    for (const LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error}) {
        // The level's number makes each text distinct, so one level's line cannot stand in for
        // another's. No flush comes between the write and the read, as it would hide a line held
        // in a buffer.
        const std::string text = "connect: at once, level " + std::to_string(int(level));
        log.write(level, text);
        EXPECT_NE(tarnwick::testing::readFile(path).find(text), std::string::npos) << text;
    }
}

TEST(Log, FileIsPrivateAndNotInheritedByChildren) {
    const std::string path = Log::logFilePath();
    // An older file left readable by others is narrowed when it is opened.
    ::chmod(path.c_str(), 0644);
    // The mode is narrowed as the log opens its file, so the log has to open the path again after
    // the chmod.
    Log::reopen();
    Log("connection").notice("connect: private");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The descriptor the log writes through is closed on exec.
    int logDescriptors = 0;
    // Each entry is a link named after a descriptor number and pointing at what that descriptor
    // has open. One may vanish before it is read, so a failed read is skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (ec || target != std::filesystem::path(path)) continue;
        const int fd = std::stoi(entry.path().filename().string());
        ++logDescriptors;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    // Without this, a loop that matched no descriptor would pass having checked nothing.
    EXPECT_GE(logDescriptors, 1);
}

TEST(Log, ObserverSeesCategoryAndText) {
    std::vector<std::string> seen;
    Log::setObserver([&](const std::string& c, LogLevel, const std::string& t) { seen.push_back(c + "|" + t); });
    Log("audio").error("[audio] device {} lost", "iMac");
    // The observer refers to a local vector, so it must be gone before the test returns.
    Log::setObserver(nullptr);
    Log("audio").info("not observed");
    EXPECT_EQ(seen, (std::vector<std::string>{"audio|[audio] device iMac lost"}));
}

// Another thread holds the log's lock for as long as it likes (here it opens
// a log file that is a pipe nobody reads yet): the relay's line goes out at
// once all the same, and the holder writes it as it lets go.
TEST(Log, TheRelaysLinesNeverWaitWhileAnotherThreadHoldsTheLog) {
    const std::string path = Log::logFilePath();
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    tarnwick::testing::LogRecorder recorder("input");
    std::atomic<bool> reopened{false};
    std::thread holder([&] {
        // Opening a pipe for writing blocks until someone opens it for reading, so this call stays
        // inside the log, holding its lock, until the reader below appears.
        Log::reopen();
        reopened = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the holder waits inside by now
    // Runs on a thread of its own so that a relay call that does block is reported after three
    // seconds instead of hanging the test.
    auto written = std::async(std::launch::async, [] { inputRelayLog().info("input: received #1 kind=move (off main)"); });
    const bool returned = written.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the relay's line waited for the log's lock";
    // Still false means the holder had not left reopen when the relay's call was checked;
    // otherwise its quick return would prove nothing.
    EXPECT_FALSE(reopened.load());
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // lets the holder go on
    holder.join();
    written.wait();
    EXPECT_TRUE(recorder.contains("input: received #1 kind=move (off main)"));
    // A regular file again before the pipe loses its reader.
    std::filesystem::remove(path);
    // The log moves to a new file while the reader is still open: a write to a pipe with no reader
    // raises SIGPIPE.
    Log::reopen();
    ::close(reader);
    inputRelayLog().info("input: after");
    Log::flush();
    EXPECT_NE(tarnwick::testing::readFile(path).find("input: after"), std::string::npos);
}

TEST(Bytes, HexAndBase64RoundTripAndRejectBadInput) {
    const Bytes data{0x00, 0x01, 0xfe, 0xff, 0x7f};
    EXPECT_EQ(toHex(data), "0001feff7f");
    EXPECT_EQ(fromHex("0001FEff7f"), data);
    EXPECT_EQ(fromHex("abc"), std::nullopt);
    EXPECT_EQ(fromHex("zz"), std::nullopt);
    struct Case {
        std::string plain, encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
    // The lengths cover each remainder modulo three: "f" leaves one byte and takes two padding
    // signs, "fo" leaves two and takes one, "foo" takes none.
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(bytesOf(c.plain)), c.encoded);
        EXPECT_EQ(base64Decode(c.encoded), bytesOf(c.plain));
    }
    // In turn: a length that is no multiple of four, a lone digit (six bits, less than a byte),
    // data after padding, a sign outside the alphabet, and padding before data.
    for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9*", "=Zm9"}) EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

TEST(Random, BytesDifferAndUniformStaysInRange) {
    EXPECT_NE(randomBytes(32), randomBytes(32));
    for (int i = 0; i < 1000; ++i) EXPECT_LT(randomUniform(7), 7u);
}

TEST(ManualClock, RunsScheduledBlocksInTimeOrder) {
    ManualClock clock(100);
    Clock c = clock.clock();
    std::vector<double> at;
    c.schedule(2, [&] { at.push_back(c.now()); });
    c.schedule(1, [&] {
        at.push_back(c.now());
        c.schedule(0.25, [&] { at.push_back(c.now()); });
    });
    // The clock goes from 100 to 101.5. The block due at 101 adds one due at 101.25, which still
    // falls inside this advance and runs too; the one due at 102 waits for runAll.
    clock.advance(1.5);
    EXPECT_EQ(at, (std::vector<double>{101, 101.25}));
    EXPECT_EQ(c.now(), 101.5);
    clock.runAll();
    EXPECT_EQ(at, (std::vector<double>{101, 101.25, 102}));
}

TEST(Clock, UptimeMovesForward) {
    const double a = uptimeSeconds();
    const uint64_t n = uptimeNanoseconds();
    EXPECT_GT(a, 0);
    EXPECT_GE(uptimeNanoseconds(), n);
    EXPECT_GT(wallClockSeconds(), 1.7e9);
}

// The stream as the app runs it: under a private X server, with a stand-in
// logind (python3-dbusmock on a private bus) in place of the system's, a
// session streams the virtual display to the receiver peer. The tile route
// runs on a thread of its own, the trace switch file brings trace lines, the
// streaming inhibitor is held while the session streams and released at its
// stop, and a refresh after a sleep sends no pre-sleep picture while logind
// says the screen is locked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/x11/X11CaptureBackend.hpp"
#include "platform/HomePaths.hpp"
#include "session/StreamingActivity.hpp"
#include "session/linux/ScreenLockReader.hpp"
#include "session/linux/SystemBus.hpp"
#include "tests/peer/PeerPicture.hpp"
#include "tests/peer/PeerTileRefresh.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/session/XDesktopClient.hpp"
#include "tests/session/XvfbStreaming.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Case = DisplaySenderStatusState::Case;
using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";
// Used in three places that must agree: the session added to the mock, the object path in
// setLocked(), and the session the screen lock reader is given in SetUp().
constexpr const char* kLoginSession = "c1";

// One inhibitor as logind lists it.
struct Inhibitor {
    // In the order of the four strings in logind's reply.
    std::string what, who, why, mode;
};

// python3-dbusmock's logind on a private bus, with one login session.
class MockLogind {
public:
    // Starts the mock as a child process. A failed spawn leaves pid_ at -1, which ready() reports
    // as false and the destructor skips; a mock that started may still need a while before it
    // answers.
    explicit MockLogind(std::string address) : address_(std::move(address)) {
        std::string system = "DBUS_SYSTEM_BUS_ADDRESS=" + address_;
        std::string session = "DBUS_SESSION_BUS_ADDRESS=" + address_;
        std::vector<std::string> args{kPython, "-m", "dbusmock", "--template", "logind"};
        // These pointers lead into the strings of args, so args must neither change nor go away
        // before the spawn; exec needs the closing null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The child's whole environment: both bus names lead to the private bus, so the mock
        // cannot end up on the machine's own system bus, and nothing else of the test's
        // environment is passed on.
        char* envp[] = {system.data(), session.data(), nullptr};
        // The mock's record of every call goes nowhere.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&pid_, kPython, &quiet, nullptr, argv.data(), envp) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&quiet);
    }
    ~MockLogind() {
        // The guard matters beyond tidiness: kill() with -1 would signal every process the user
        // may signal. waitpid() then reaps the child so that no zombie stays behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The file check comes first and spares a shell call; the import itself then shows whether the
    // module can be loaded, by exit status 0.
    static bool installed() {
        return std::filesystem::exists(kPython) &&
               std::system((std::string(kPython) + " -c 'import dbusmock' 2>/dev/null").c_str()) == 0;
    }
    // Waits for the mock to answer, then adds the login session.
    bool ready() {
        if (pid_ <= 0) return false;
        // Asks every 50 ms for up to 10 seconds. If the mock never answers, the loop just ends and
        // the AddSession call below fails, so ready() still returns false.
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            if (inhibitors()) break;
            std::this_thread::sleep_for(50ms);
        }
        // The signature "ssusb" takes session id, seat, user id, user name and active flag. The
        // arguments pass through varargs, so their types must fit the letters: uint32_t for u and
        // int for b.
        return call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession", [](sd_bus_message* m) {
            return sd_bus_message_append(m, "ssusb", kLoginSession, "seat0", uint32_t(::getuid()), "tester", 1);
        });
    }
    // Sets the hint on the login session's own object, not on the manager. The bool is widened to
    // int because sd-bus reads a b argument as an int.
    bool setLocked(bool locked) {
        return call(std::string("/org/freedesktop/login1/session/") + kLoginSession, "org.freedesktop.login1.Session",
                    "SetLockedHint", [locked](sd_bus_message* m) { return sd_bus_message_append(m, "b", int(locked)); });
    }
    // The inhibitors logind holds; none when it did not answer.
    std::optional<std::vector<Inhibitor>> inhibitors() const {
        // Each query opens a connection of its own and closes it at the end, so queries share no
        // bus state and may be repeated while polling.
        sd_bus* bus = connect();
        if (!bus) return std::nullopt;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::optional<std::vector<Inhibitor>> out;
        if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "ListInhibitors", &error, &reply, "") >= 0 &&
            sd_bus_message_enter_container(reply, 'a', "(ssssuu)") >= 0) {
            // From here on an answer exists: an empty vector means that logind holds no inhibitor,
            // while nullopt means that it could not be asked. The wait at the end of the first
            // test relies on the difference.
            out.emplace();
            const char *what, *who, *why, *mode;
            uint32_t uid, pid;
            // The strings read belong to the reply, so each entry is copied into std::string
            // members before the reply is released below.
            while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
                out->push_back(Inhibitor{what, who, why, mode});
        }
        // Also reached when the call failed and reply is still null, which the unref accepts.
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        return out;
    }

private:
    sd_bus* connect() const { return openSystemBus(address_); }
    template <class Append>
    bool call(const std::string& path, const char* interface, const char* method, Append append) const {
        // append fills in the arguments of the new message. The && chain stops at the first
        // failure, so a message that could not be built is not sent, and the clean-up below runs
        // either way. An error reply from the mock counts as false.
        sd_bus* bus = connect();
        if (!bus) return false;
        sd_bus_message* message = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The 0 given to sd_bus_call selects the library's default timeout.
        bool ok = sd_bus_message_new_method_call(bus, &message, "org.freedesktop.login1", path.c_str(), interface,
                                                 method) >= 0 &&
                  append(message) >= 0 && sd_bus_call(bus, message, 0, &error, nullptr) >= 0;
        sd_bus_message_unref(message);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        return ok;
    }

    std::string address_;
    pid_t pid_ = -1;
};

// Names of this process's threads.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    // Linux lists each thread of the process as a directory here, with its name in comm; getline
    // drops the line end. A thread that ends during the walk may leave an empty name, which
    // matches no name looked for.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.push_back(name);
    }
    return names;
}

size_t countOf(const std::vector<std::string>& names, const std::string& name) {
    return size_t(std::count(names.begin(), names.end(), name));
}

// SetUp() puts the X server, the bus and the mock in place, startStreaming() brings up a session
// on them, and drawAndSettle() gives the tests a known picture and a quiet stream to measure from.
class PipelineThreadE2E : public SessionLinkFixture {
protected:
    void SetUp() override {
        SessionLinkFixture::SetUp();
        // GTEST_SKIP returns only from the function it stands in, so a skip in the base has to be
        // checked for here.
        if (IsSkipped()) return;
        if (!hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        if (!MockLogind::installed()) GTEST_SKIP() << "python3-dbusmock is not installed";
        desktop_ = std::make_unique<XvfbDesktop>(2560, 1440);
        // A missing X server skips the test, but one that is there and does not come up fails it.
        if (!desktop_->available()) GTEST_SKIP() << desktop_->missing();
        ASSERT_TRUE(desktop_->ready()) << desktop_->failure();
        bus_ = std::make_unique<PrivateDBus>();
        if (!bus_->ok()) GTEST_SKIP() << "a private bus could not be started";
        logind_ = std::make_unique<MockLogind>(bus_->address());
        if (!logind_->ready()) GTEST_SKIP() << "the stand-in logind did not come up";

        // The app's X11 streaming on the private X server, asking the stand-in
        // logind for the inhibitor and the screen lock.
        X11StreamingParts parts;
        parts.displayServices.platform = desktop_->platform();
        // The time is real, but delayed work handed to this clock is dropped, so no timer of the
        // display services fires during a test.
        parts.displayServices.clock = {[] { return uptimeSeconds(); }, [](double, std::function<void()>) {}};
        parts.displayServices.defaults = UserDefaults::ephemeral();
        parts.captureBackend = std::make_shared<X11CaptureBackend>(desktop_->display());
        // The address is captured by value, and each call makes a new activity on the private bus.
        parts.makeStreamingActivity = [address = bus_->address()] { return makeLogindStreamingActivity(address); };
        parts.screenLocked = makeScreenLockReader({bus_->address(), kLoginSession, desktop_->display()});
        parts.xDisplay = desktop_->display();
        // The hook keeps its own copy of parts, which is a local of SetUp(). It has to be in place
        // before startStreaming() makes the session.
        host_.bindStreaming = [parts](DisplaySenderSessionHost& sessionHost) -> std::shared_ptr<SessionStreamingBinding> {
            return installX11Streaming(sessionHost, parts);
        };
    }

    // Returns null when the peer does not start or no capture is active within 20 seconds; the
    // tests assert on it before using the session.
    std::shared_ptr<DisplaySenderSession> startStreaming() {
        peer::ReceiverPeerConfig config;
        config.displayProfile = peer::standInDisplayProfile({"Studio · 5K", 2560, 1440, 1});
        if (!startPeer(std::move(config))) return nullptr;
        auto session = makeSession(PairingPolicy::optional);
        // Extend: the virtual display is a display of its own beside the screen, out of
        // the pointer's way (in Mirror it is the screen, the pointer in its picture).
        session->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
        session->connect();
        if (!pumpUntil([&] { return session->link.statusState.kind == Case::captureActive; }, 20.0)) return nullptr;
        return session;
    }

    // The count also serves as a bookmark: taken before an action, it is the index from which
    // tilePacketsFrom() returns what came after.
    size_t tilePackets() {
        size_t n = 0;
        for (const auto& packet : peer_->receivedPackets()) n += packet.type == MonitorPacketType::tileFrame;
        return n;
    }
    std::vector<MonitorPacket> tilePacketsFrom(size_t from) {
        std::vector<MonitorPacket> out;
        size_t n = 0;
        // n++ runs only for tile frames because of the &&, so from counts tile frames alone. With
        // from at 3, the first three are passed over, however many other packets lie between them.
        for (const auto& packet : peer_->receivedPackets())
            if (packet.type == MonitorPacketType::tileFrame && n++ >= from) out.push_back(packet);
        return out;
    }
    // Draws on the virtual display and waits until the peer shows it and the stream went quiet.
    std::vector<uint32_t> drawAndSettle(uint32_t colour) {
        // The virtual display is one part of the X screen, so the drawing is placed relative to
        // its corner. Without an area the failure is recorded and an empty picture returned.
        const auto area = virtualMonitorArea(desktop_->display());
        EXPECT_TRUE(area);
        if (!area) return {};
        Painter painter(desktop_->display());
        painter.parkPointer();
        painter.fill(0x203040, *area);
        painter.fill(colour, Area{area->x + 300, area->y + 200, 640, 360});
        painter.sync();
        // Read back from the X server, so the peer is compared with the pixels really on the
        // display.
        const std::vector<uint32_t> drawn = painter.read(*area);
        EXPECT_TRUE(pumpUntil([&] { return shows(peer_->picture().frame(), drawn); }, 15.0));
        size_t seen = tilePackets();
        auto last = std::chrono::steady_clock::now();
        // Every new tile packet restarts the 500 ms: with packets at 0 and 300 ms the wait ends
        // just after 800 ms. The result is not checked, so a stream that never falls quiet goes on
        // after 10 seconds without a failure here.
        pumpUntil([&] {
            if (tilePackets() != seen) {
                seen = tilePackets();
                last = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - last > 500ms;
        }, 10.0);
        return drawn;
    }
    // An exact match of every pixel. The top byte is masked off on the peer's side only, so drawn
    // must come with that byte at zero. A frame of another size, as before the first picture, does
    // not match.
    static bool shows(const peer::PeerPicture::Frame& frame, const std::vector<uint32_t>& drawn) {
        if (frame.pixels.size() != drawn.size()) return false;
        for (size_t i = 0; i < drawn.size(); ++i)
            if ((frame.pixels[i] & 0xFFFFFF) != drawn[i]) return false;
        return true;
    }
    // The tile packets from `from` on rebuild `drawn` on a receiver that kept nothing.
    bool rebuilds(size_t from, const std::vector<uint32_t>& drawn) {
        // Starts from an empty picture on each call, so tiles the peer already had cannot help:
        // the packets since from must carry the whole picture by themselves.
        peer::PeerPicture rebuilt;
        for (const auto& packet : tilePacketsFrom(from)) rebuilt.apply(packet.payload);
        return shows(rebuilt.frame(), drawn);
    }

    // Destroyed in reverse order, so the mock is stopped before its bus and the bus before the X
    // server.
    std::unique_ptr<XvfbDesktop> desktop_;
    std::unique_ptr<PrivateDBus> bus_;
    std::unique_ptr<MockLogind> logind_;
};

TEST_F(PipelineThreadE2E, TheTileRouteRunsOnItsOwnThreadTracesDumpsAndHoldsTheInhibitorWhileStreaming) {
    // The trace switch is on and a dump of two frames is asked for before the stream starts.
    const auto logs = HomePaths::logs();
    ASSERT_TRUE(HomePaths::ensureDirectory(logs));
    std::ofstream(logs / "Tarnwick.trace.on") << "";
    ASSERT_TRUE(HomePaths::ensureDirectory(HomePaths::applicationSupport()));
    std::ofstream(HomePaths::applicationSupport() / "frame-dump") << "2\n";
    // Thread counts are compared with this snapshot, so threads of the same name that already ran
    // do not matter; exactly one more of each is expected.
    const auto before = threadNames();

    LogRecorder log;
    auto session = startStreaming();
    ASSERT_TRUE(session) << "the stream did not start";
    drawAndSettle(0xff8000);

    const auto during = threadNames();
    EXPECT_EQ(countOf(during, "tw-tiles"), countOf(before, "tw-tiles") + 1);
    EXPECT_EQ(countOf(during, "tw-pipeline"), countOf(before, "tw-pipeline") + 1);

    const auto held = logind_->inhibitors();
    ASSERT_TRUE(held);
    ASSERT_EQ(held->size(), 1u);
    // rfind with position 0 tests for a prefix, so "sleep" passes, and so does "sleep:idle".
    EXPECT_EQ(held->front().what.rfind("sleep", 0), 0u) << held->front().what;
    EXPECT_EQ(held->front().who, "Tarnwick");
    EXPECT_EQ(held->front().why, "Tarnwick streaming active");
    EXPECT_EQ(held->front().mode, "block");

    // The capture's frames and their encodes in the trace, in the pipeline's own line formats.
    const std::string trace = readFile(logs / "Tarnwick.trace.csv");
    const std::regex captureLine(R"(^C,\d+\.\d{3},\d+\.\d{2}(,flushed)?$)");
    // Eight fixed fields, then exactly 14 more that may be empty: [^,]* cannot run over a comma,
    // so a line with one field too many or too few does not match.
    const std::regex encodeLine(R"(^E,\d+,\d+\.\d{3},\d+\.\d{2},\d+\.\d{2},\d+,\d+,\d+(,[^,]*){14}$)");
    const std::regex sentLine(R"(^S,\d+,\d+\.\d{2}$)");
    size_t captures = 0, encodes = 0, sents = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        // Each match adds 1 as a bool. Lines that fit none of the patterns are passed over, so the
        // test asks for at least one line of each kind and not for a trace of nothing else.
        captures += std::regex_match(line, captureLine);
        encodes += std::regex_match(line, encodeLine);
        sents += std::regex_match(line, sentLine);
    }
    EXPECT_GT(captures, 0u) << trace.substr(0, 2000);
    EXPECT_GT(encodes, 0u) << trace.substr(0, 2000);
    EXPECT_GT(sents, 0u) << trace.substr(0, 2000);

    // The dump's two frames and their manifest, owner-only, in a folder of the app's logs.
    std::vector<std::filesystem::path> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
        if (entry.path().filename().string().starts_with("frames-")) dumps.push_back(entry);
    ASSERT_EQ(dumps.size(), 1u);
    // The folder can be there before its manifest, so the session is pumped until the manifest
    // shows up, before the files are looked at.
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(dumps[0] / "frames.json"); }, 5.0));
    using std::filesystem::perms;
    const auto permissionsOf = [](const std::filesystem::path& path) {
        return std::filesystem::status(path).permissions() & perms::all;
    };
    // 0700 for the folder and 0600 for each file, compared exactly, so a further bit for group or
    // others fails as well.
    EXPECT_EQ(permissionsOf(dumps[0]), perms::owner_all);
    for (const char* name : {"001.raw", "002.raw", "frames.json"}) {
        EXPECT_EQ(permissionsOf(dumps[0] / name), perms::owner_read | perms::owner_write) << name;
    }
    // Four bytes a pixel with no padding at the row ends: 2560 * 4 * 1440 = 14,745,600 bytes. The
    // line below checks that the dump stopped at the two frames asked for.
    EXPECT_EQ(std::filesystem::file_size(dumps[0] / "001.raw"), size_t(2560) * 4 * 1440);
    EXPECT_FALSE(std::filesystem::exists(dumps[0] / "003.raw"));

    session->stopByUser(false, {});
    EXPECT_TRUE(pumpUntil([&] {
        const auto now = logind_->inhibitors();
        // An unanswered query gives nullopt and must not pass for a release, hence the check of
        // now before empty().
        return now && now->empty();
    }, 5.0)) << "the inhibitor is released at the stop";
}

TEST_F(PipelineThreadE2E, ARefreshAfterASleepSendsNoPreSleepPictureWhileTheScreenIsLocked) {
    auto session = startStreaming();
    ASSERT_TRUE(session) << "the stream did not start";
    const auto drawn = drawAndSettle(0x00c0ff);

    session->setMacScreensAsleep(true);
    ASSERT_TRUE(logind_->setLocked(true));
    // Gives the changed lock hint time to arrive. The bookmark is taken after this, so packets
    // still on their way from before do not count against the locked screen.
    pumpFor(0.2);
    size_t from = tilePackets();
    ASSERT_TRUE(peer::sendTileRefresh(*peer_, std::nullopt));
    // That nothing is sent cannot be waited for as a condition, so a fixed time passes before the
    // count is compared.
    pumpFor(1.5);
    EXPECT_EQ(tilePackets(), from) << "a locked screen's pre-sleep picture went out";

    // The screens are still marked asleep, so the lock is the one thing that differs between the
    // two refreshes.
    ASSERT_TRUE(logind_->setLocked(false));
    // A new bookmark, so that the picture has to be rebuilt from the packets of the second refresh
    // alone.
    from = tilePackets();
    ASSERT_TRUE(peer::sendTileRefresh(*peer_, std::nullopt));
    EXPECT_TRUE(pumpUntil([&] { return rebuilds(from, drawn); }, 10.0)) << "unlocked, the refresh brings the picture";
    session->stopByUser(false, {});
    // Lets work queued by the stop run before the fixture is taken down.
    pumpFor(0.5);
}

}  // namespace

// The camera extension served over its socket: loaded by a host of our own in
// this process (which then counts as the app), and started as the app's own
// executable in its camera mode (where this process is just another program
// of the same user). A camera app here is a plain socket client.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "camera-extension/TarnCameraExtension.h"
#include "platform/PumpedQueue.hpp"
#include "relays/CameraBridge.hpp"
#include "relays/CameraDeviceWire.hpp"
#include "relays/CameraHardware.hpp"
#include "relays/CameraSinkFeeder.hpp"
#include "tests/camera-extension/HostedExtension.hpp"
#include "tests/relays/CameraHardwareContract.hpp"
#include "tests/relays/CameraReader.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

extern char** environ;

using namespace tarnwick;
namespace Wire = CameraDeviceWire;
using Clock = std::chrono::steady_clock;
using tarnwick::testing::HostedExtension;
using tarnwick::testing::waitFor;

namespace {

std::vector<uint64_t> pictureTimes(tarnwick::testing::CameraReader& reader) {
    std::vector<uint64_t> times;
    for (const auto& picture : reader.pictures()) times.push_back(picture.hostTimeNanoseconds);
    return times;
}

// The device's object identifiers as a client finds them.
struct CameraObjects {
    uint32_t device = 0, source = 0, sink = 0;
};
CameraObjects findCamera(CameraHardware& hardware) {
    CameraObjects found;
    for (uint32_t device : hardware.devices()) {
        found.device = device;
        for (uint32_t stream : hardware.streams(device))
            (hardware.streamName(stream) == std::optional<std::string>("iMac Camera") ? found.source : found.sink) = stream;
    }
    return found;
}

CameraPicturePtr cameraPicture() {
    auto picture = std::make_shared<CameraPicture>();
    picture->width = kCameraWidth;
    picture->height = kCameraHeight;
    picture->planes.assign(CameraPicture::byteCount(kCameraWidth, kCameraHeight), 0x80);
    return picture;
}

// Feeds pictures for `span` as fast as the sink takes them; answers how many it took.
int feedFor(CameraSinkFeeder& feeder, std::chrono::milliseconds span) {
    int taken = 0;
    const auto picture = cameraPicture();
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        if (feeder.enqueue(picture)) taken += 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return taken;
}

class RecordingIMac final : public CameraIMac {
public:
    std::vector<bool> requests;
    CameraFrameQueue queue{3};
    std::string sessionID() const override { return "session"; }
    bool isConnected() const override { return true; }
    std::string connectionID() const override { return "link"; }
    std::optional<IMacCameraState> cameraState() const override { return IMacCameraState::allowed; }
    CameraFrameQueue& frames() override { return queue; }
    void requestIMacCamera(bool on) override { requests.push_back(on); }
    void askIMacCameraAgain() override {}
};

// A hosted extension in a runtime folder of the test's own, answering.
class CameraExtensionHosted : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(extension.started()) << ::dlerror();
        ASSERT_TRUE(waitFor([&] { return cameraExtensionAnswers(socket); }));
    }
    tarnwick::testing::TempDir runtime;
    const std::string socket = (runtime / "tarnwick-camera/extension.sock").string();
    HostedExtension extension{socket};
};

TEST_F(CameraExtensionHosted, WatchedPicturesReachTheReaderAt30HzAndUnwatchedTheSinkDrains) {
    struct stat folder {};
    ASSERT_EQ(::stat((runtime / "tarnwick-camera").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    auto hardware = makeSocketCameraHardware(socket);
    const auto camera = findCamera(*hardware);
    ASSERT_NE(camera.source, 0u);
    auto main = tarnwick::testing::mainQueue();
    auto iMac = std::make_shared<RecordingIMac>();
    std::unique_ptr<CameraBridge> bridge;
    main->sync([&] {
        bridge = std::make_unique<CameraBridge>(main, std::make_unique<CameraSinkFeeder>(hardware),
                                                [iMac] { return std::vector<std::shared_ptr<CameraIMac>>{iMac}; });
        bridge->setRunning(true);
    });
    main->advance(1);
    EXPECT_TRUE(iMac->requests.empty()) << "nobody watches yet";

    tarnwick::testing::CameraReader reader(socket);
    ASSERT_TRUE(reader.connected());
    reader.send(Wire::Kind::startStream, {camera.device, camera.source});
    ASSERT_TRUE(waitFor([&] { return reader.answers() == 1; }));
    EXPECT_EQ(hardware->watching(camera.sink), std::optional<std::string>("1"));
    main->advance(1);
    EXPECT_EQ(iMac->requests, std::vector<bool>{true}) << "the next poll asks the iMac for its camera";

    CameraSinkFeeder feeder(hardware);
    const int fed = feedFor(feeder, std::chrono::milliseconds(1000));
    const auto times = pictureTimes(reader);
    EXPECT_LE(times.size(), 40u);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(double(times[i] - times[i - 1]) / 1e6);
    constexpr double tick = 1000.0 / 30;
    if (fed >= 30) {
        // A feeder that kept up: a picture on (nearly) every tick.
        ASSERT_GE(times.size(), 20u);
        std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
        EXPECT_NEAR(gaps[gaps.size() / 2], tick, 4.0) << "milliseconds between pictures";
    } else {
        // A machine too slow to feed one picture a tick (a sanitizer build on a
        // busy host): the pictures fed still reach the reader, though the
        // extension skips a picture for a reader still taking the previous one,
        // so a slow reader sees only some of them.
        ASSERT_GE(fed, 5);
        EXPECT_TRUE(waitFor([&] { return pictureTimes(reader).size() >= 5; }))
            << "fed " << fed << ", read " << pictureTimes(reader).size();
    }

    reader.send(Wire::Kind::stopStream, {camera.device, camera.source});
    ASSERT_TRUE(waitFor([&] { return reader.answers() == 2; }));
    EXPECT_EQ(hardware->watching(camera.sink), std::optional<std::string>("0"));
    const std::size_t seen = pictureTimes(reader).size();
    // A sink nobody drained would take two pictures and no more.
    EXPECT_GE(feedFor(feeder, std::chrono::milliseconds(500)), 8);
    EXPECT_EQ(pictureTimes(reader).size(), seen) << "unwatched, nothing reaches the reader";

    main->advance(1);
    EXPECT_EQ(iMac->requests, (std::vector<bool>{true, false}));
    main->sync([&] { bridge.reset(); });
    EXPECT_TRUE(extension.quit()) << "the app may end its extension";
    EXPECT_EQ(extension.status(), 0);
}

TEST_F(CameraExtensionHosted, TheSocketClientKeepsTheContract) {
    auto hardware = makeSocketCameraHardware(socket);
    relaystest::checkCameraHardwareContract(*hardware);
    EXPECT_TRUE(extension.quit());
}

// Bytes no client should send: each gets a refusal or ends only its own
// connection; the extension goes on serving everyone else.
TEST_F(CameraExtensionHosted, MalformedMessagesEndOnlyTheirOwnConnection) {
    auto hardware = makeSocketCameraHardware(socket);
    const auto camera = findCamera(*hardware);
    Wire::Bytes smallPicture;
    Wire::putU32(smallPicture, camera.sink);
    Wire::putPicture(smallPicture, {0, 2, 2, Wire::Bytes(6, 0x80)});
    const std::vector<Wire::Bytes> hostile = {
        {0, 0, 0, 0, 1},                                // a length without its kind
        {0xFF, 0xFF, 0xFF, 0xFF, 1},                    // longer than any message
        {0, 0, 0, 3, 4, 7, 7},                          // an object cut short
        {0, 0, 0, 5, 0x7E, 0, 0, 0, 1},                 // a kind nobody knows
        Wire::frame(Wire::Kind::enqueue, smallPicture),  // not the device's format
    };
    for (const auto& bytes : hostile) {
        tarnwick::testing::CameraReader client(socket);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.sendBytes(bytes));
        EXPECT_EQ(hardware->deviceUID(camera.device), std::optional<std::string>("app.tarnwick.imaccamera.device"))
            << "after " << bytes.size() << " hostile bytes";
    }
    EXPECT_EQ(extension.quit(), true);
}

// A second extension started while the first serves the folder (two starts at
// a login, the desktop's and the app's) stays out, even when the first's socket
// file has gone; the first then ends by itself, its socket no longer its own.
TEST_F(CameraExtensionHosted, OnlyOneExtensionServesAFolderAndOneWhoseSocketHasGoneEnds) {
    ASSERT_TRUE(std::filesystem::remove(socket));
    HostedExtension second{socket};
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(waitFor([&] { return second.ended(); }, std::chrono::seconds(10)));
    EXPECT_EQ(second.status(), 1) << "the folder is the first extension's";
    EXPECT_FALSE(cameraExtensionAnswers(socket));
    EXPECT_TRUE(waitFor([&] { return extension.ended(); }, std::chrono::seconds(15))) << "the first outlived its socket";
}

// The app's executable in its camera mode, as the app starts it: no test-host
// marker, no PipeWire of another runtime folder; its standard error in `errors`.
pid_t startCameraMode(const std::filesystem::path& runtime, const std::filesystem::path& errors) {
    const std::string runtimeVariable = "XDG_RUNTIME_DIR=" + runtime.string();
    std::vector<std::string> environment{runtimeVariable};
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*variable, "PIPEWIRE_", 9) != 0 &&
            std::strncmp(*variable, "XCTestConfigurationFilePath=", 28) != 0)
            environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = tarnwick::testing::inBuild("app/tarnwick").string();
    const char* argv[] = {program.c_str(), "--camera-extension", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t app = 0;
    const int spawned =
        posix_spawn(&app, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? app : -1;
}

struct Reap {
    pid_t pid;
    ~Reap() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

// Its runtime folder holds no PipeWire: the extension says so once and serves its socket.
TEST(CameraExtensionApp, TheAppsExecutableServesAndRefusesOtherProgramsTheSink) {
    tarnwick::testing::TempDir runtime;
    tarnwick::testing::TempDir logs;
    const std::string socket = (runtime / "tarnwick-camera/extension.sock").string();
    const auto errors = logs / "stderr";
    const pid_t app = startCameraMode(runtime.path(), errors);
    ASSERT_GT(app, 0);
    Reap reap{app};
    ASSERT_TRUE(waitFor([&] { return cameraExtensionAnswers(socket); }, std::chrono::seconds(60)));

    tarnwick::testing::LogRecorder log("connection");
    auto hardware = makeSocketCameraHardware(socket);
    CameraSinkFeeder feeder(hardware);
    EXPECT_FALSE(feeder.enqueue(cameraPicture()));
    EXPECT_TRUE(log.contains("camera: the iMac Camera's feed did not start (the stream: 1)"));
    EXPECT_FALSE(askCameraExtensionToQuit(socket)) << "only the app may end it";
    EXPECT_EQ(cameraExtensionServedApp(socket), std::filesystem::canonical(tarnwick::testing::inBuild("app/tarnwick")).string()) << "it names the copy of the app it serves";

    // The source stays open to this user's programs.
    const auto camera = findCamera(*hardware);
    tarnwick::testing::CameraReader reader(socket);
    reader.send(Wire::Kind::startStream, {camera.device, camera.source});
    ASSERT_TRUE(waitFor([&] { return reader.answers() == 1; }));
    EXPECT_TRUE(feeder.isWatched());

    const std::string said = tarnwick::testing::readFile(errors);
    const std::string line = "no PipeWire camera here; \"iMac Camera\" is served on its socket only";
    const auto first = said.find(line);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(line, first + 1), std::string::npos) << "said once\n" << said;
}

// The extension outlives the app that started it, but not the login: when the
// runtime folder that holds its socket goes at the login's end, it ends.
TEST(CameraExtensionApp, TheExtensionProcessEndsWhenItsRuntimeFolderGoes) {
    tarnwick::testing::TempDir runtime;
    tarnwick::testing::TempDir logs;
    const auto folder = runtime / "tarnwick-camera";
    const auto errors = logs / "stderr";
    Reap reap{startCameraMode(runtime.path(), errors)};
    ASSERT_GT(reap.pid, 0);
    ASSERT_TRUE(waitFor([&] { return cameraExtensionAnswers((folder / "extension.sock").string()); },
                        std::chrono::seconds(60)));
    std::filesystem::remove_all(folder);
    int status = -1;
    const bool ended = waitFor([&] { return ::waitpid(reap.pid, &status, WNOHANG) == reap.pid; }, std::chrono::seconds(20));
    ASSERT_TRUE(ended) << tarnwick::testing::readFile(errors);
    reap.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(tarnwick::testing::readFile(errors).find("is gone: the iMac Camera ends"), std::string::npos);
}

}  // namespace

// The `tarnwick` program lends the iMac's camera to this machine: with the
// camera extension already serving (the app's own executable in its camera
// mode), the app finds it on at its start; once a camera program reads "iMac
// Camera" the receiver peer is asked for its camera, the pictures it sends
// as cameraFrame packets reach the program decoded, and when the program
// stops the peer is told to stop its camera. The program is a client of the
// extension's socket, or, with a private PipeWire and WirePlumber, GStreamer's
// pipewiresrc reading the extension's PipeWire camera.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "protocol/MonitorPacket.hpp"
#include "relays/CameraHardware.hpp"
#include "relays/CameraPicture.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/relays/CameraClip.hpp"
#include "tests/relays/CameraReader.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/PrivatePipeWire.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

using AppEnvironment = std::map<std::string, std::string>;

constexpr uint16_t kReceiverPort = 54321;  // the receiver's port the app dials
// The same name is used to look the node up and as the target of the GStreamer reader.
constexpr const char* kPipeWireNode = "tarnwick-imac-camera";

// Must run before the app is launched with this folder. Pairing is switched off to agree with the
// peer, which is set up not to speak it. The stream is a temporary, so the file is closed and
// complete when the function returns.
void writeCameraSettings(const std::filesystem::path& home) {
    const auto folder = home / ".config" / "tarnwick";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "app.tarnwick.Tarnwick.json")
        << "{\n\t\"app.tarnwick.preferences.loopbackReceiver\": {\"bool\": true},\n"
           "\t\"app.tarnwick.preferences.pairing\": {\"bool\": false}\n}\n";
}

// Counts packets of the type whose payload is exactly the byte 01; one with another payload is not
// counted. The count covers the packets the peer has kept.
std::size_t cameraRequests(const peer::ReceiverPeer& peer, MonitorPacketType type) {
    std::size_t count = 0;
    for (const auto& packet : peer.receivedPackets())
        if (packet.type == type && packet.payload == Bytes{1}) count += 1;
    return count;
}

// The peer's camera clip: its pictures as cameraFrame packets carry them, and
// ffmpeg's own decode of them in one raw layout.
struct CameraClipPictures {
    std::vector<Bytes> pictures;
    Bytes decoded;
    // At 1280 × 720 a 4:2:0 picture takes 1280 × 720 × 3 / 2 = 1,382,400 bytes. That holds for
    // both nv12 and yuv420p, so one size serves both tests.
    const std::size_t pictureBytes = CameraPicture::byteCount(kCameraWidth, kCameraHeight);

    bool make(const TempDir& folder, const std::string& pixelFormat) {
        const auto clip = folder / "cam.h264";
        const auto reference = folder / ("cam." + pixelFormat);
        if (!makeCameraClip(clip, "1280x720", 5) || !decodeToRawVideo(clip, reference, pixelFormat)) return false;
        pictures = cameraAccessUnits(readFileBytes(clip));
        decoded = readFileBytes(reference);
        // Requires one decoded picture for each access unit. isOneOf() steps through decoded by
        // the number of pictures, so a mismatch here would send it past the end.
        return decoded.size() == pictures.size() * pictureBytes;
    }
    // `picture` is one of the clip's pictures as ffmpeg decodes it.
    bool isOneOf(const uint8_t* picture, std::size_t size) const {
        // The size is checked first because std::equal reads that many bytes from the reference.
        // The comparison is exact, which works because H.264 decoding is defined bit for bit.
        if (size != pictureBytes) return false;
        for (std::size_t i = 0; i < pictures.size(); ++i)
            if (std::equal(picture, picture + size, decoded.begin() + std::ptrdiff_t(i * pictureBytes))) return true;
        return false;
    }
    // Sends the clip at 30 pictures a second, round after round, until `done` holds.
    void sendUntil(peer::ReceiverPeer& peer, const std::function<bool()>& done, int rounds) const {
        // done is asked between rounds and not between pictures, so a round that has begun sends
        // the whole clip. The limit on rounds keeps a reader that never gets its pictures from
        // hanging the test.
        for (int round = 0; round < rounds && !done(); ++round)
            for (const auto& picture : pictures) {
                peer.sendPacket(makeMonitorPacket(MonitorPacketType::cameraFrame, cameraFramePayload(picture, 1)));
                std::this_thread::sleep_for(33ms);
            }
    }
};

// The extension (already serving), the receiver peer and `tarnwick` streaming to it.
struct CameraRig {
    std::unique_ptr<AppProcess> extension;
    std::unique_ptr<peer::ReceiverPeer> peer;
    std::unique_ptr<AppProcess> app;

    // Empty when all three run; otherwise what failed.
    std::string start(const TempDir& folder, const std::string& socket, const AppEnvironment& environment) {
        // The extension goes first and must answer on its socket before the app is launched,
        // because the test is about an app that finds the camera already there at its start.
        extension = std::make_unique<AppProcess>(folder.path(), std::vector<std::string>{"--camera-extension"},
                                                 environment);
        // The sanitized app's executable can take half a minute to start on a loaded machine.
        if (!waitFor([&] { return cameraExtensionAnswers(socket); }, 60s))
            return "the extension does not answer\n" + tailOf(extension->standardError(), 4000);
        peer::ReceiverPeerConfig config;
        config.port = kReceiverPort;
        config.speaksPairing = false;
        config.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1920, 1080, 0});
        // Requests are counted among the kept packets, so the limit has to be high enough for a
        // camera request to survive the other traffic of a stream.
        config.keptPackets.packets = 20000;
        peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
        // The peer has to be listening before the app is launched, since the app is the side that
        // connects.
        if (!peer->start()) return "the peer cannot listen on 127.0.0.1:" + std::to_string(kReceiverPort);
        writeCameraSettings(folder.path());
        app = std::make_unique<AppProcess>(folder.path(),
                                           std::vector<std::string>{"--connect", "--receiver", "127.0.0.1", "--localip",
                                                                    "127.0.0.1", "--transport", "network", "--retry",
                                                                    "1"},
                                           environment);
        // Streaming: the peer's picture is being built from the app's tiles.
        if (!peer->waitUntil([&] { return peer->picture().appliedPackets() > 0; }, 60s))
            return "peer: " + peer->log() + "\n" + tailOf(app->standardError(), 4000);
        return {};
    }
    std::size_t requests(MonitorPacketType type) const { return cameraRequests(*peer, type); }
    bool waitForRequests(MonitorPacketType type, std::size_t count, std::chrono::milliseconds limit) {
        // Tests for equality, not for at least count: if a second request has already arrived, the
        // wait runs out and the test fails.
        return peer->waitUntil([&] { return requests(type) == count; }, limit);
    }
    // The app is stopped before the extension it uses. Both pointers may be null when start() gave
    // up early.
    ~CameraRig() {
        if (app) app->terminate();
        if (extension) extension->terminate();
    }
};

// Missing programs or a missing private network skip the test, while a failure of the rig itself
// fails it. The order is to prove that no request comes while nobody watches, then start a stream,
// compare the pictures, and stop it again.
TEST(AppCamera, TheReceiversCameraReachesACameraAppOnlyWhileItWatches) {
    if (!hasProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // Entered before the display server and the app are started, so that those processes run
    // inside the private network, where the fixed port cannot clash with the host's.
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    // The same size as in the display profile that the peer announces.
    XScreenSize screen(xvfb.display(), 1920, 1080);
    ASSERT_TRUE(screen.ok()) << screen.failure();

    TempDir folder;
    CameraClipPictures clip;
    ASSERT_TRUE(clip.make(folder, "nv12"));
    const auto runtime = folder / "runtime";
    std::filesystem::create_directories(runtime);
    // A runtime directory is expected to be accessible to its owner alone, and this one is handed
    // over as XDG_RUNTIME_DIR.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string socket = (runtime / "tarnwick-camera/extension.sock").string();
    // Declared after the display, the bus and the folder, so it is destroyed before them and its
    // processes end while these still exist.
    CameraRig rig;
    const auto failed = rig.start(folder, socket,
                                  {{"DISPLAY", xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                   {"XDG_RUNTIME_DIR", runtime.string()}});
    ASSERT_EQ(failed, "");
    // Gives the app time to poll the extension; without the pause a count of zero would prove
    // nothing.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(rig.requests(MonitorPacketType::cameraStart), 0u) << "nobody watches yet";

    auto hardware = makeSocketCameraHardware(socket);
    // at() throws on an empty list, so a missing device or stream fails the test here instead of
    // leading to an invalid ID.
    const auto device = hardware->devices().at(0);
    const auto source = hardware->streams(device).at(0);
    CameraReader reader(socket);
    ASSERT_TRUE(reader.send(CameraDeviceWire::Kind::startStream, {device, source}));
    ASSERT_TRUE(rig.waitForRequests(MonitorPacketType::cameraStart, 1, 5s))
        << "cameraStart 01 at the next poll\n" << tailOf(rig.app->standardError(), 4000);

    // The pictures are sent only after cameraStart has arrived, as a real receiver would answer a
    // request. Six rounds are the most it tries.
    clip.sendUntil(*rig.peer, [&] { return reader.pictures().size() >= 3; }, 6);
    // Copied once, so the count and the comparison below look at the same pictures even if more
    // arrive.
    const auto seen = reader.pictures();
    ASSERT_GE(seen.size(), 3u) << tailOf(rig.app->standardError(), 4000);
    for (const auto& picture : seen)
        EXPECT_TRUE(clip.isOneOf(picture.planes.data(), picture.planes.size()))
            << "a picture the camera app got is none of the clip's";

    // The app is still running, so the cameraStop has to come from the viewer's leaving and not
    // from the session's end.
    ASSERT_TRUE(reader.send(CameraDeviceWire::Kind::stopStream, {device, source}));
    EXPECT_TRUE(rig.waitForRequests(MonitorPacketType::cameraStop, 1, 5s)) << "cameraStop 01 once nobody watches";
}

TEST(AppCamera, APipeWireReaderGetsTheReceiversCameraAndItsLeavingStopsTheCamera) {
    for (const char* program : {"ffmpeg", "gst-launch-1.0"})
        if (!hasProgram(program)) GTEST_SKIP() << program << " is not installed";
    PrivatePipeWire pipewire;
    if (!pipewire.ok()) GTEST_SKIP() << pipewire.failure();
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    XScreenSize screen(xvfb.display(), 1920, 1080);
    ASSERT_TRUE(screen.ok()) << screen.failure();

    TempDir folder;
    CameraClipPictures clip;
    // The reference has to be in the layout the reader asks for. I420 keeps its two colour planes
    // apart while nv12 interleaves them, so the other layout would never match byte for byte.
    ASSERT_TRUE(clip.make(folder, "yuv420p"));  // I420
    const std::string socket = (pipewire.runtime() / "tarnwick-camera/extension.sock").string();
    CameraRig rig;
    ASSERT_EQ(rig.start(folder, socket, pipewire.environment({{"DISPLAY", xvfb.display()}})), "");
    // An answer on the extension's socket does not mean that its PipeWire node is visible yet, so
    // this is waited for separately.
    ASSERT_TRUE(waitFor([&] { return pipewire.nodeProperties(kPipeWireNode).has_value(); }, 10s))
        << tailOf(rig.extension->standardError(), 4000);
    const std::string node = *pipewire.nodeProperties(kPipeWireNode);
    EXPECT_NE(node.find("media.class = \"Video/Source\""), std::string::npos) << node;
    EXPECT_NE(node.find("media.role = \"Camera\""), std::string::npos) << node;
    EXPECT_NE(node.find("node.description = \"iMac Camera\""), std::string::npos) << node;
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(rig.requests(MonitorPacketType::cameraStart), 0u) << "nobody reads the camera yet";

    // A PipeWire camera program: reads three pictures as I420, then ends.
    constexpr int kRead = 3;
    const auto read = folder / "read.i420";
    // With num-buffers set, the source ends the stream after that many pictures and the program
    // exits by itself. Its exit is what should stop the camera, so nothing here kills it.
    ChildProgram reader({"gst-launch-1.0", "-q", "pipewiresrc", std::string("target-object=") + kPipeWireNode,
                         "num-buffers=" + std::to_string(kRead), "!", "video/x-raw,format=I420", "!", "filesink",
                         "location=" + read.string()},
                        pipewire.environment({{"HOME", folder.path().string()}}), folder / "reader.log");
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(rig.waitForRequests(MonitorPacketType::cameraStart, 1, 20s))
        << "cameraStart 01 once a PipeWire program reads\n"
        << tailOf(rig.app->standardError(), 4000) << readFile(folder / "reader.log");

    std::optional<int> status;
    // The lambda keeps the exit status it obtains, so the program's end both stops the sending and
    // supplies the value checked below.
    clip.sendUntil(*rig.peer, [&] { return (status = reader.waitForExit(1ms)).has_value(); }, 10);
    // sendUntil() does not ask again after its last round, so an exit during that round would
    // still be unnoticed here.
    if (!status) status = reader.waitForExit(5s);
    ASSERT_EQ(status, std::optional<int>(0))
        << readFile(folder / "reader.log") << tailOf(rig.extension->standardError(), 4000);
    const Bytes got = readFileBytes(read);
    // Three whole pictures, 3 × 1,382,400 = 4,147,200 bytes. This has to hold before the loop
    // below may index into the data.
    ASSERT_EQ(got.size(), kRead * clip.pictureBytes);
    for (int i = 0; i < kRead; ++i)
        EXPECT_TRUE(clip.isOneOf(got.data() + i * clip.pictureBytes, clip.pictureBytes))
            << "picture " << i << " the PipeWire reader got is none of the clip's";

    EXPECT_TRUE(rig.waitForRequests(MonitorPacketType::cameraStop, 1, 5s))
        << "cameraStop 01 once the PipeWire reader is gone";
}

}  // namespace

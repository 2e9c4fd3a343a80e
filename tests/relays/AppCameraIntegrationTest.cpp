// The `tarnwick` program lends the iMac's camera to this machine: with the
// camera extension already serving (the app's own executable in its camera
// mode), the app finds it on at its start; once a camera app reads "iMac
// Camera" the receiver peer is asked for its camera, the pictures it sends
// as cameraFrame packets reach the camera app decoded, and when the camera
// app stops the peer is told to stop its camera.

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
#include "tests/support/TestSupport.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kControlPort = 54321;  // the receiver's port the app dials

void writeSettings(const std::filesystem::path& home) {
    const auto folder = home / ".config" / "tarnwick";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "app.tarnwick.Tarnwick.json")
        << "{\n\t\"app.tarnwick.preferences.loopbackReceiver\": {\"bool\": true},\n"
           "\t\"app.tarnwick.preferences.pairing\": {\"bool\": false}\n}\n";
}

std::size_t cameraRequests(const peer::ReceiverPeer& peer, MonitorPacketType type) {
    std::size_t count = 0;
    for (const auto& packet : peer.receivedPackets())
        if (packet.type == type && packet.payload == Bytes{1}) count += 1;
    return count;
}

std::string tail(const std::string& text) { return text.size() > 4000 ? text.substr(text.size() - 4000) : text; }

TEST(AppCamera, TheReceiversCameraReachesACameraAppOnlyWhileItWatches) {
    if (!hasProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    XScreenSize screen(xvfb.display(), 1920, 1080);
    ASSERT_TRUE(screen.ok()) << screen.failure();

    TempDir folder;
    const auto clip = folder / "cam.h264";
    const auto reference = folder / "cam.nv12";
    ASSERT_TRUE(makeCameraClip(clip, "1280x720", 5));
    ASSERT_TRUE(decodeToNV12(clip, reference));
    const auto pictures = cameraAccessUnits(readFileBytes(clip));
    const Bytes expected = readFileBytes(reference);
    const std::size_t pictureBytes = CameraPicture::byteCount(kCameraWidth, kCameraHeight);
    ASSERT_EQ(expected.size(), pictures.size() * pictureBytes);

    const auto runtime = folder / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string socket = (runtime / "tarnwick-camera/extension.sock").string();
    AppProcess extension(folder.path(), {"--camera-extension"}, {{"XDG_RUNTIME_DIR", runtime.string()}});
    ASSERT_TRUE(extension.started());
    ASSERT_TRUE(waitFor([&] { return cameraExtensionAnswers(socket); }, 15s)) << tail(extension.standardError());

    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1920, 1080, 0});
    config.keptPackets.packets = 20000;
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;
    writeSettings(folder.path());
    AppProcess app(folder.path(),
                   {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                    "--retry", "1"},
                   {{"DISPLAY", xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                    {"XDG_RUNTIME_DIR", runtime.string()}});
    ASSERT_TRUE(app.started());
    // Streaming: the peer's picture is being built from the app's tiles.
    ASSERT_TRUE(peer.waitUntil([&] { return peer.picture().appliedPackets() > 0; }, 30s))
        << "peer: " << peer.log() << "\n" << tail(app.standardError());
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(cameraRequests(peer, MonitorPacketType::cameraStart), 0u) << "nobody watches yet";

    auto hardware = makeSocketCameraHardware(socket);
    const auto device = hardware->devices().at(0);
    const auto source = hardware->streams(device).at(0);
    CameraReader reader(socket);
    ASSERT_TRUE(reader.send(CameraDeviceWire::Kind::startStream, {device, source}));
    ASSERT_TRUE(peer.waitUntil([&] { return cameraRequests(peer, MonitorPacketType::cameraStart) == 1; }, 5s))
        << "cameraStart 01 at the next poll\n" << tail(app.standardError());

    // The clip at 30 pictures a second, until the camera app has seen some.
    for (int round = 0; round < 6 && reader.pictures().size() < 3; ++round) {
        for (const auto& picture : pictures) {
            ASSERT_TRUE(peer.sendPacket(makeMonitorPacket(MonitorPacketType::cameraFrame, cameraFramePayload(picture, 1))));
            std::this_thread::sleep_for(33ms);
        }
    }
    const auto seen = reader.pictures();
    ASSERT_GE(seen.size(), 3u) << tail(app.standardError());
    for (const auto& picture : seen) {
        ASSERT_EQ(picture.planes.size(), pictureBytes);
        bool known = false;
        for (std::size_t i = 0; i < pictures.size() && !known; ++i)
            known = std::equal(picture.planes.begin(), picture.planes.end(),
                               expected.begin() + std::ptrdiff_t(i * pictureBytes));
        EXPECT_TRUE(known) << "a picture the camera app got is none of the clip's";
    }

    ASSERT_TRUE(reader.send(CameraDeviceWire::Kind::stopStream, {device, source}));
    EXPECT_TRUE(peer.waitUntil([&] { return cameraRequests(peer, MonitorPacketType::cameraStop) == 1; }, 5s))
        << "cameraStop 01 once nobody watches";
    app.terminate();
    extension.terminate();
}

}  // namespace

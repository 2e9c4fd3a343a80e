// "iMac Camera" as a PipeWire camera: the extension library hosted in this
// process (which counts as the app and feeds the sink), outside the test-host
// check, on a private PipeWire with WirePlumber. GStreamer's pipewiresrc is
// the camera program; each layout it may ask for carries the fed picture, its
// reading is watching, and its leaving is the end of watching.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "relays/CameraHardware.hpp"
#include "relays/CameraPicture.hpp"
#include "relays/CameraSinkFeeder.hpp"
#include "tests/camera-extension/HostedExtension.hpp"
#include "tests/relays/CameraReader.hpp"
#include "tests/support/EnvironmentValue.hpp"
#include "tests/support/PrivatePipeWire.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Used both to look the node up in the graph and as pipewiresrc's target-object, so the properties
// checked and the pictures read belong to the same node.
constexpr const char* kNodeName = "tarnwick-imac-camera";
// Both are even, as chroma shared by 2 x 2 pixels needs. A picture has 921600 luma bytes and
// 460800 chroma bytes, 1382400 in NV12 or I420.
constexpr uint32_t kWidth = 1280, kHeight = 720;

// Luma that differs along each row and down the picture; one Cb and one Cr
// for the whole picture.
constexpr uint8_t kCb = 0x60, kCr = 0xA0;
// The sum wraps at 256: row 85 starts at 255 and row 86 at 258 & 0xFF = 2. A reader that gets the
// stride or the row order wrong therefore sees other bytes.
uint8_t luma(uint32_t x, uint32_t y) { return uint8_t((x / 5 + y * 3) & 0xFF); }

CameraPicturePtr fedPicture() {
    auto picture = std::make_shared<CameraPicture>();
    picture->width = kWidth;
    picture->height = kHeight;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) picture->planes.push_back(luma(x, y));
    // One (Cb, Cr) pair for each 2 x 2 block: 230400 pairs after the luma, interleaved as NV12
    // wants them.
    for (uint32_t i = 0; i < kWidth * kHeight / 4; ++i) picture->planes.insert(picture->planes.end(), {kCb, kCr});
    return picture;
}

// Built from luma() and not from the fed planes, so the extension's conversion is compared with an
// independent result. I420 keeps all Cb before all Cr.
std::vector<uint8_t> asI420() {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) out.push_back(luma(x, y));
    out.insert(out.end(), kWidth * kHeight / 4, kCb);
    out.insert(out.end(), kWidth * kHeight / 4, kCr);
    return out;
}

// Two pixels share one Cb and one Cr, in the order Y Cb Y Cr, which makes 2 bytes a pixel and
// 1843200 a picture. With one chroma value for the whole picture, this cannot tell which chroma
// row served a line.
std::vector<uint8_t> asYUY2() {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; x += 2) out.insert(out.end(), {luma(x, y), kCb, luma(x + 1, y), kCr});
    return out;
}

// Answers 0 when no stream has the feed's name; the test takes 0 as "not found".
uint32_t sinkOf(CameraHardware& hardware) {
    for (uint32_t device : hardware.devices())
        for (uint32_t stream : hardware.streams(device))
            if (hardware.streamName(stream) == std::optional<std::string>("iMac Camera Feed")) return stream;
    return 0;
}

TEST(CameraPipeWire, EachLayoutAReaderTakesCarriesTheFedPictureWhileItWatches) {
    if (!hasProgram("gst-launch-1.0")) GTEST_SKIP() << "gst-launch-1.0 is not installed";
    PrivatePipeWire pipewire;
    if (!pipewire.ok()) GTEST_SKIP() << pipewire.failure();
    TempDir folder;
    const std::string socket = (folder / "tarnwick-camera/extension.sock").string();
    std::unique_ptr<HostedExtension> extension;
    {
        // The extension reads both when it starts.
        EnvironmentValue runtime("XDG_RUNTIME_DIR", pipewire.runtime().string());
        EnvironmentValue notUnderTest("XCTestConfigurationFilePath", std::nullopt);
        extension = std::make_unique<HostedExtension>(socket);
        ASSERT_TRUE(extension->started()) << ::dlerror();
        // Waiting inside the block keeps both variables in place until the extension has started
        // and answers.
        ASSERT_TRUE(waitFor([&] { return cameraExtensionAnswers(socket); }, 10s));
    }
    // The socket may answer before the node is in the graph, so the node gets a wait of its own.
    ASSERT_TRUE(waitFor([&] { return pipewire.nodeProperties(kNodeName).has_value(); }, 10s));
    const std::string node = *pipewire.nodeProperties(kNodeName);
    EXPECT_NE(node.find("media.class = \"Video/Source\""), std::string::npos) << node;
    EXPECT_NE(node.find("media.role = \"Camera\""), std::string::npos) << node;

    auto hardware = makeSocketCameraHardware(socket);
    const uint32_t sink = sinkOf(*hardware);
    ASSERT_NE(sink, 0u);
    EXPECT_EQ(hardware->watching(sink), std::optional<std::string>("0")) << "a node nobody reads is not watched";
    CameraSinkFeeder feeder(hardware);
    const auto picture = fedPicture();

    struct Layout {
        const char* format;
        std::vector<uint8_t> expected;
    };
    const Layout layouts[] = {{"I420", asI420()}, {"YUY2", asYUY2()}, {"NV12", picture->planes}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.format);
        const auto read = folder / (std::string("read.") + layout.format);
        ChildProgram reader({"gst-launch-1.0", "-q", "pipewiresrc", std::string("target-object=") + kNodeName,
                             "num-buffers=2", "!", std::string("video/x-raw,format=") + layout.format, "!", "filesink",
                             "location=" + read.string()},
                            pipewire.environment({{"HOME", folder.path().string()}}), folder / "reader.log");
        ASSERT_TRUE(reader.started());
        // Feeding starts only once the reader is seen to watch.
        ASSERT_TRUE(waitFor([&] { return hardware->watching(sink) == std::optional<std::string>("1"); }, 20s))
            << "a PipeWire reader watches\n" << readFile(folder / "reader.log");
        std::optional<int> status;
        // The reader exits by itself after two buffers, so it must be fed while its exit is
        // awaited. 300 waits of 33 ms give it about 10 s.
        for (int tick = 0; tick < 300 && !status; ++tick) {
            feeder.enqueue(picture);
            status = reader.waitForExit(33ms);
        }
        ASSERT_EQ(status, std::optional<int>(0)) << readFile(folder / "reader.log");
        const std::string got = readFile(read);
        ASSERT_EQ(got.size(), 2 * layout.expected.size());
        const std::string expected(layout.expected.begin(), layout.expected.end());
        // A plain comparison in EXPECT_TRUE keeps a failure from printing megabytes of picture
        // bytes, as EXPECT_EQ would.
        EXPECT_TRUE(got == expected + expected) << "the two pictures read are not the one fed";
        // The next layout waits for "1", which would pass at once on this reader's watching if it
        // had not ended first.
        EXPECT_TRUE(waitFor([&] { return hardware->watching(sink) == std::optional<std::string>("0"); }, 5s))
            << "the reader's leaving ends the watching";
    }
    feeder.stop();
    EXPECT_TRUE(extension->quit());
}

}  // namespace

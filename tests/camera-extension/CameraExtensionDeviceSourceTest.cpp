// The "iMac Camera" device's relay from the sink to the source stream: what a
// consume tick does in each of the four states, the watching property, and
// who may feed the sink.
#include <gtest/gtest.h>

#include "camera-extension/CameraExtensionDeviceSource.hpp"

using namespace tarnwick;

namespace {

struct DeviceFixture {
    std::vector<std::string> notices;
    std::vector<uint64_t> sentTimes;
    std::vector<uint64_t> outputs;
    std::vector<bool> timer;
    uint64_t clock = 1000;
    CameraExtensionDeviceSource device{0x100, outputs_()};

    CameraExtensionDeviceSource::Outputs outputs_() {
        CameraExtensionDeviceSource::Outputs o;
        o.notifyWatching = [this](const std::string& value) { notices.push_back(value); };
        o.sendToSource = [this](const CameraDeviceWire::PictureBody&, uint64_t host) { sentTimes.push_back(host); };
        o.scheduledOutput = [this](uint64_t sequence, uint64_t) { outputs.push_back(sequence); };
        o.consumeTimer = [this](bool on) { timer.push_back(on); };
        o.hostClock = [this] { return clock++; };
        return o;
    }
    static CameraDeviceWire::PictureBody picture() { return {0, 2, 2, CameraDeviceWire::Bytes(6, 0x80)}; }
};

TEST(CameraExtensionDevice, ConsumeTicksInEachRelayState) {
    struct Row {
        bool watching, feeding;
        int64_t sent, dropped;
        std::size_t outputs;
    };
    const Row rows[] = {
        {false, false, 0, 0, 0},  // nothing moves
        {true, false, 0, 0, 0},   // watched, not fed: no frame
        {false, true, 0, 2, 2},   // fed, unwatched: drained into dropped
        {true, true, 2, 0, 2},    // both: to the source
    };
    for (const Row& row : rows) {
        DeviceFixture f;
        f.device.setWatching(row.watching);
        if (row.feeding) {
            ASSERT_TRUE(f.device.authorizeSink(7, true));
            ASSERT_EQ(f.device.startSink(), 0);
        }
        f.device.enqueueFromClient(7, DeviceFixture::picture());
        f.device.enqueueFromClient(7, DeviceFixture::picture());
        for (int tick = 0; tick < 3; ++tick) f.device.consumeSinkBuffer();  // the third finds nothing
        const auto pump = f.device.pump();
        EXPECT_EQ(pump.sent, row.sent) << row.watching << row.feeding;
        EXPECT_EQ(pump.dropped, row.dropped) << row.watching << row.feeding;
        EXPECT_EQ(f.outputs.size(), row.outputs) << row.watching << row.feeding;
        EXPECT_EQ(f.sentTimes.size(), std::size_t(row.sent));
    }
}

TEST(CameraExtensionDevice, WatchingIsSetBeforeItIsPosted) {
    DeviceFixture f;
    EXPECT_EQ(f.device.watchingValue(), "0");
    std::string seenAtNotice;
    CameraExtensionDeviceSource::Outputs o;
    CameraExtensionDeviceSource* self = nullptr;
    o.notifyWatching = [&](const std::string&) { seenAtNotice = self->watchingValue(); };
    CameraExtensionDeviceSource device(0x200, o);
    self = &device;
    device.setWatching(true);
    EXPECT_EQ(seenAtNotice, "1");
    f.device.setWatching(true);
    f.device.setWatching(false);
    EXPECT_EQ(f.notices, (std::vector<std::string>{"1", "0"}));
}

TEST(CameraExtensionDevice, OnlyTheAppFeedsTheSink) {
    DeviceFixture f;
    EXPECT_EQ(f.device.startSink(), CameraDeviceWire::kStatusStartError) << "nobody authorized";
    EXPECT_FALSE(f.device.authorizeSink(3, false));
    EXPECT_EQ(f.device.startSink(), CameraDeviceWire::kStatusStartError);
    ASSERT_TRUE(f.device.authorizeSink(4, true));
    EXPECT_FALSE(f.device.authorizeSink(5, false)) << "another process does not replace the app";
    EXPECT_EQ(f.device.startSink(), 0);
    EXPECT_EQ(f.device.enqueueFromClient(5, DeviceFixture::picture()), CameraDeviceWire::kStatusStartError);
    EXPECT_EQ(f.device.enqueueFromClient(4, DeviceFixture::picture()), 0);
    EXPECT_EQ(f.device.enqueueFromClient(4, DeviceFixture::picture()), 0);
    EXPECT_EQ(f.device.enqueueFromClient(4, DeviceFixture::picture()), CameraDeviceWire::kStatusFull);
    f.device.clientGone(4);
    EXPECT_FALSE(f.device.pump().relay.feeding) << "the app's sink stops when it goes";
    EXPECT_EQ(f.timer, (std::vector<bool>{true, false}));
}

TEST(CameraExtensionDevice, StoppingTheSinkStopsTheTimerAndTheFrames) {
    DeviceFixture f;
    f.device.setWatching(true);
    f.device.authorizeSink(1, true);
    f.device.startSink();
    f.device.enqueueFromClient(1, DeviceFixture::picture());
    f.device.stopSink();
    f.device.consumeSinkBuffer();
    EXPECT_EQ(f.device.pump().sent, 0);
    EXPECT_EQ(f.timer, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.device.watchingValue(), "1") << "the source keeps running";
}

}  // namespace

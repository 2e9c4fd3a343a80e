// The camera bridge and its sink feeder against a camera device kept in
// memory and iMacs that record their camera requests, on the manual main queue.
#include <gtest/gtest.h>

#include <map>

#include "platform/PumpedQueue.hpp"
#include "relays/CameraBridge.hpp"
#include "relays/CameraExtensionController.hpp"
#include "tests/relays/CameraHardwareContract.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

namespace {

// Devices by id, each with a unique identifier and named streams; one sink
// stream has the watching property and a buffer queue.
class MemoryCameraHardware final : public CameraHardware {
public:
    // Streams are kept by id in an ordered map, so the lists of ids come out ascending, as do the
    // device ids in devices_.
    struct Device {
        std::string uid;
        std::map<uint32_t, std::string> streams;
    };
    std::map<uint32_t, Device> devices_;
    // The text watching() gives for watchingStream; a read of another stream gets nullopt. While
    // watchingStream is empty no stream matches it.
    std::string watchingValue = "0";
    std::optional<uint32_t> watchingStream;
    // A value other than 0 makes startStream report that status; starts counts the attempt either
    // way, so it counts calls rather than running streams.
    int32_t startStatus = 0;
    int starts = 0;
    int stops = 0;
    int watchingReads = 0;
    // Nothing here takes pictures out of queued, so with 2 the third enqueue in a test is refused.
    std::size_t capacity = 2;
    std::vector<CameraPicturePtr> queued;

    std::vector<uint32_t> devices() override {
        std::vector<uint32_t> ids;
        for (const auto& [id, device] : devices_) ids.push_back(id);
        return ids;
    }
    std::optional<std::string> deviceUID(uint32_t device) override {
        auto found = devices_.find(device);
        return found == devices_.end() ? std::nullopt : std::optional(found->second.uid);
    }
    std::vector<uint32_t> streams(uint32_t device) override {
        std::vector<uint32_t> ids;
        if (auto found = devices_.find(device); found != devices_.end())
            for (const auto& [id, name] : found->second.streams) ids.push_back(id);
        return ids;
    }
    std::optional<std::string> streamName(uint32_t stream) override {
        // A stream is looked up by its id alone, across the devices, so ids must not repeat
        // between them: the first device that has the id gives the name.
        for (const auto& [id, device] : devices_)
            if (auto found = device.streams.find(stream); found != device.streams.end()) return found->second;
        return std::nullopt;
    }
    std::optional<std::string> watching(uint32_t stream) override {
        // Counted before the stream is checked, so the number shows how often the bridge polls,
        // whatever the answer.
        watchingReads += 1;
        if (stream != watchingStream) return std::nullopt;
        return watchingValue;
    }
    int32_t copyBufferQueue(uint32_t stream, std::shared_ptr<CameraBufferQueue>& queue) override;
    int32_t startStream(uint32_t, uint32_t) override {
        starts += 1;
        return startStatus;
    }
    int32_t stopStream(uint32_t, uint32_t) override {
        stops += 1;
        return 0;
    }

    // The camera device as the extension makes it, under object ids from `base`.
    void addCamera(uint32_t base) {
        // Base 10 gives device 10 with the camera stream 11 and the sink stream 12. Another call
        // with a new base moves the watching property to the new sink but leaves the old device in
        // place; a test that plays a restart erases it first.
        devices_[base] = {kCameraDeviceUID, {{base + 1, "iMac Camera"}, {base + 2, kCameraSinkStreamName}}};
        watchingStream = base + 2;
    }
};

class MemoryBufferQueue final : public CameraBufferQueue {
public:
    // Holds no pictures itself: they go into the hardware's own list, so queues handed out for
    // different streams fill the same space. The hardware must outlive the queue.
    explicit MemoryBufferQueue(MemoryCameraHardware& hardware) : hardware_(hardware) {}
    int32_t enqueue(const CameraPicturePtr& picture, uint64_t) override {
        if (hardware_.queued.size() >= hardware_.capacity) return kCameraQueueFull;
        hardware_.queued.push_back(picture);
        return 0;
    }

private:
    MemoryCameraHardware& hardware_;
};

int32_t MemoryCameraHardware::copyBufferQueue(uint32_t stream, std::shared_ptr<CameraBufferQueue>& queue) {
    // A stream that no device has gives an error status and leaves `queue` as it was; this is what
    // a feeder holding an id from before a restart would meet.
    if (!streamName(stream)) return -50;
    queue = std::make_shared<MemoryBufferQueue>(*this);
    return 0;
}

// One iMac session; every request lands in the shared journal as "<name> on/off/again".
class RecordingIMac final : public CameraIMac {
public:
    // The journal is taken by reference and shared by the sessions, so it shows the order of
    // requests between iMacs and must outlive them.
    RecordingIMac(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
    bool connected = true;
    std::string connection = "first";
    std::optional<IMacCameraState> state = IMacCameraState::allowed;
    CameraFrameQueue queue{3};

    std::string sessionID() const override { return name_; }
    bool isConnected() const override { return connected; }
    std::string connectionID() const override { return connection; }
    std::optional<IMacCameraState> cameraState() const override { return state; }
    CameraFrameQueue& frames() override { return queue; }
    void requestIMacCamera(bool on) override {
        // A request to a disconnected iMac leaves no trace, so the journal holds just what a
        // connected one would have received.
        if (connected) journal_.push_back(name_ + (on ? " on" : " off"));
    }
    void askIMacCameraAgain() override {
        if (connected) journal_.push_back(name_ + " again");
    }

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

// The tag goes into the width to tell pictures apart when debugging; there are no pixels, and the
// bridge test compares the pointers.
CameraPicturePtr picture(int tag) {
    auto made = std::make_shared<CameraPicture>();
    made->width = tag;
    return made;
}

// A running bridge with one camera in memory and no iMacs yet. The bridge is declared last because
// its callback reads sessions, and the sessions write to journal: what is used must be built first
// and destroyed last.
struct BridgeFixture {
    std::shared_ptr<PumpedQueue> main = tarnwick::testing::mainQueue();
    std::shared_ptr<MemoryCameraHardware> hardware = std::make_shared<MemoryCameraHardware>();
    std::vector<std::string> journal;
    std::vector<std::shared_ptr<RecordingIMac>> sessions;
    std::unique_ptr<CameraBridge> bridge;

    BridgeFixture() {
        hardware->addCamera(10);
        main->sync([this] {
            bridge = std::make_unique<CameraBridge>(main, std::make_unique<CameraSinkFeeder>(hardware), [this] {
                // The list is copied anew at each call, so an iMac added or put in front after the
                // bridge was made is seen at a later poll.
                return std::vector<std::shared_ptr<CameraIMac>>(sessions.begin(), sessions.end());
            });
            bridge->setRunning(true);
        });
    }
    ~BridgeFixture() {
        // The bridge ends on the main queue, and what is still queued there then runs while the
        // hardware and the sessions exist.
        main->sync([this] { bridge.reset(); });
        main->runUntilIdle();
    }
    std::shared_ptr<RecordingIMac> addIMac(const std::string& name) {
        sessions.push_back(std::make_shared<RecordingIMac>(name, journal));
        return sessions.back();
    }
    void seconds(double s) { main->advance(s); }
};

TEST(CameraStallCheck, AsksAfterThreeQuietChecksAtMostFiveTimes) {
    CameraStallCheck stall;
    std::vector<int> askedAt;
    for (int poll = 1; poll <= 30; ++poll)
        if (stall.update(0, IMacCameraState::allowed)) askedAt.push_back(poll);
    // The first check just records the count 0; checks 2, 3 and 4 are quiet, so 4 asks. Each
    // further three ask again until the fifth at 16, and checks 17 to 30 stay silent.
    EXPECT_EQ(askedAt, (std::vector<int>{4, 7, 10, 13, 16}));
    // A new picture starts afresh.
    EXPECT_FALSE(stall.update(1, IMacCameraState::allowed));
    EXPECT_EQ(stall.asks, 0);
}

TEST(CameraStallCheck, CameraJustAllowedAsksAtOnce) {
    struct Row {
        std::optional<IMacCameraState> before, now;
        bool asks;
    };
    const Row rows[] = {
        {IMacCameraState::refused, IMacCameraState::allowed, true},
        {IMacCameraState::noCamera, IMacCameraState::allowed, true},
        {IMacCameraState::allowed, IMacCameraState::refused, false},
        {std::nullopt, IMacCameraState::allowed, false},
    };
    for (const Row& row : rows) {
        CameraStallCheck stall;
        // Two updates with the same count and state leave the third one short of three quiet
        // checks, so an ask there can come from the change of state alone.
        stall.update(5, row.before);
        stall.update(5, row.before);
        EXPECT_EQ(stall.update(5, row.now), row.asks);
    }
}

TEST(CameraBridge, AsksTheFirstConnectedIMacOnlyWhileWatched) {
    BridgeFixture f;
    auto off = f.addIMac("A");
    off->connected = false;
    auto b = f.addIMac("B");
    f.addIMac("C");
    f.seconds(3);
    EXPECT_TRUE(f.journal.empty()) << "nobody watches";
    f.hardware->watchingValue = "1";
    f.seconds(1);
    EXPECT_EQ(f.journal, (std::vector<std::string>{"B on"}));
    EXPECT_TRUE(f.bridge->isPumping());
    b->queue.push(picture(1));
    // One pump interval and a little more, so that rounding can't leave the tick just outside the
    // time advanced.
    f.seconds(1.0 / 30 + 0.001);
    EXPECT_EQ(f.hardware->starts, 1);
    f.hardware->watchingValue = "0";
    f.seconds(1);
    EXPECT_EQ(f.journal, (std::vector<std::string>{"B on", "B off"}));
    EXPECT_FALSE(f.bridge->isPumping());
    EXPECT_EQ(f.hardware->stops, 1) << "the sink stream is stopped";
}

TEST(CameraBridge, PreviousIMacStopsBeforeANewOneStarts) {
    BridgeFixture f;
    f.hardware->watchingValue = "1";
    auto a = f.addIMac("A");
    f.seconds(1);
    auto b = std::make_shared<RecordingIMac>("B", f.journal);
    // Both iMacs would otherwise report the connection "first"; B needs an identifier of its own
    // to be a different connection from A's.
    b->connection = "second";
    f.sessions.insert(f.sessions.begin(), b);  // B is now the first connected session
    f.seconds(1);
    EXPECT_EQ(f.journal, (std::vector<std::string>{"A on", "A off", "B on"}));
    // A reconnect of the same iMac under a new identifier starts it again, without a stop first.
    b->connection = "third";
    f.seconds(1);
    EXPECT_EQ(f.journal, (std::vector<std::string>{"A on", "A off", "B on", "B on"}));
    EXPECT_TRUE(f.bridge->isPumping());
}

TEST(CameraBridge, AsksAgainWhenPicturesStop) {
    BridgeFixture f;
    f.hardware->watchingValue = "1";
    auto a = f.addIMac("A");
    f.seconds(1);  // start
    f.seconds(4);  // records the count, then three quiet checks
    // The poll at second 2 records the count, and those at 3, 4 and 5 are quiet: the same fourth
    // check at which CameraStallCheck asks by itself.
    EXPECT_EQ(f.journal, (std::vector<std::string>{"A on", "A again"}));
}

TEST(CameraBridge, PumpTakesOnlyTheNewestPicture) {
    BridgeFixture f;
    f.hardware->watchingValue = "1";
    auto a = f.addIMac("A");
    f.seconds(1);
    std::vector<CameraPicturePtr> pushed;
    for (int i = 0; i < 5; ++i) {
        pushed.push_back(picture(i));
        a->queue.push(pushed.back());
    }
    f.seconds(1.0 / 30 + 0.001);
    ASSERT_EQ(f.hardware->queued.size(), 1u);
    // Compared by pointer, so it is the very picture pushed last; the four before it are dropped,
    // and the empty queue shows they won't come at a later tick.
    EXPECT_EQ(f.hardware->queued[0], pushed.back());
    EXPECT_EQ(a->queue.count(), 0u);
    f.seconds(1.0 / 30);
    EXPECT_EQ(f.hardware->queued.size(), 1u) << "no repeat of an earlier picture";
}

TEST(CameraBridge, RunningTwiceKeepsOnePollAndStoppingStopsTheIMac) {
    BridgeFixture f;
    // The fixture has already switched the bridge on. If this call began a second poll, the one
    // second below would count two reads instead of one.
    f.main->sync([&f] { f.bridge->setRunning(true); });
    f.seconds(1);
    EXPECT_EQ(f.hardware->watchingReads, 1);
    f.hardware->watchingValue = "1";
    f.addIMac("A");
    f.seconds(1);
    // The watching value is still "1" here, so the stop request to A comes from switching the
    // bridge off and not from the viewer leaving.
    f.main->sync([&f] { f.bridge->setRunning(false); });
    EXPECT_EQ(f.journal, (std::vector<std::string>{"A on", "A off"}));
    EXPECT_FALSE(f.bridge->isRunning());
    EXPECT_FALSE(f.bridge->isPumping());
}

TEST(MemoryCameraHardware, KeepsTheContract) {
    MemoryCameraHardware hardware;
    hardware.addCamera(30);
    relaystest::checkCameraHardwareContract(hardware);
}

TEST(CameraSinkFeeder, FindsTheFeedOnTheRightDeviceAndAgainAfterARestart) {
    auto hardware = std::make_shared<MemoryCameraHardware>();
    // The feed's stream name on a device with another identifier: a search by the stream's name
    // alone would stop here, as device 1 is listed first.
    hardware->devices_[1] = {"some.other.camera", {{2, kCameraSinkStreamName}}};
    hardware->devices_[3] = {kCameraDeviceUID, {{4, "iMac Camera"}}};  // no feed: passed over
    hardware->addCamera(20);
    CameraSinkFeeder feeder(hardware);
    EXPECT_FALSE(feeder.isWatched());
    hardware->watchingValue = "1";
    EXPECT_TRUE(feeder.isWatched());
    EXPECT_TRUE(feeder.enqueue(picture(1)));
    EXPECT_EQ(hardware->starts, 1);
    // The extension restarted under new identifiers.
    hardware->devices_.erase(20);
    hardware->addCamera(40);
    // With device 20 gone, stream 22 has no name and no buffer queue, so the feeder has to search
    // again and find 42. The second start shows that it did.
    EXPECT_TRUE(feeder.enqueue(picture(2)));
    EXPECT_EQ(hardware->starts, 2);
    // Pictures 1 and 2 went in through different streams but share the hardware's list, which is
    // now at its capacity of 2.
    EXPECT_FALSE(feeder.enqueue(picture(3))) << "a full queue drops the picture";
}

TEST(CameraSinkFeeder, WithoutTheDeviceNothingIsLogged) {
    tarnwick::testing::LogRecorder log("connection");
    auto hardware = std::make_shared<MemoryCameraHardware>();
    CameraSinkFeeder feeder(hardware);
    EXPECT_FALSE(feeder.enqueue(picture(1)));
    EXPECT_FALSE(feeder.isWatched());
    feeder.stop();
    // stop() on a feeder that never started a stream must not reach the hardware.
    EXPECT_EQ(hardware->stops, 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST(CameraSinkFeeder, LogsEachStartFailureStatusOnce) {
    tarnwick::testing::LogRecorder log("connection");
    auto hardware = std::make_shared<MemoryCameraHardware>();
    hardware->addCamera(10);
    hardware->startStatus = 1;
    CameraSinkFeeder feeder(hardware);
    EXPECT_FALSE(feeder.enqueue(picture(1)));
    EXPECT_FALSE(feeder.enqueue(picture(2)));
    hardware->startStatus = 0x21737464;  // '!std'
    EXPECT_FALSE(feeder.enqueue(picture(3)));
    // Status 1 came twice and is logged once; the new status then gets a line of its own, so a
    // failure repeated at each picture can't flood the log.
    EXPECT_EQ(log.count("camera: the iMac Camera's feed did not start (the stream: 1)"), 1u);
    EXPECT_EQ(log.count("camera: the iMac Camera's feed did not start (the stream: '!std' (561214564))"), 1u);
}

TEST(CameraSinkFeeder, StatusTexts) {
    EXPECT_EQ(cameraStatusText(-50), "-50");
    // The four bytes 77 68 6f 3f are the printable characters w, h, o and ?, so the text is shown
    // with the number. The bytes of -50 and 1 aren't all printable, and the number stands alone.
    EXPECT_EQ(cameraStatusText(0x77686f3f), "'who?' (2003332927)");
    EXPECT_EQ(cameraStatusText(1), "1");
}

}  // namespace

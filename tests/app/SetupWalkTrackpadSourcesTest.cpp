// The walk's trackpad sources read Bluetooth access where they read the
// pointer, on the scan queue, so the page's once-a-second watch never waits
// for BlueZ on the main queue; the main queue takes the answer of that pass.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/SetupWalkHooks.hpp"
#include "input/trackpad/TrackpadBluetooth.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/PumpedQueue.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// Answers a set access and notes on which thread it was asked.
class ThreadNotingBluetooth final : public TrackpadBluetooth {
public:
    // Atomic because the test thread sets it between passes while the scan queue reads it.
    std::atomic<BluetoothAccess> answer{BluetoothAccess::denied};
    std::atomic<int> reads{0};
    // Never reset, so one read on the test's thread in any pass fails the check at the end.
    std::atomic<bool> readOnCaller{false};
    // Taken when the object is built, so it must be built on the thread that later pumps the main
    // queue.
    std::thread::id caller = std::this_thread::get_id();

    BluetoothAccess access() override {
        ++reads;
        if (std::this_thread::get_id() == caller) readOnCaller = true;
        return answer;
    }
    // The device calls finish at once with an empty or failed result, as only the access matters
    // here.
    void pairedDevices(std::function<void(std::map<std::string, bool>)> done) override { done({}); }
    void open(const std::string&, Done done) override { done(false); }
    void close(const std::string&, Done done) override { done(false); }
    void pair(const std::string&, Done done) override { done(false); }
    void remove(const std::string&, Done done) override { done(false); }
    void drop(const std::string&, bool, double) override {}
};

TEST(SetupWalkTrackpadSources, BluetoothAccessIsReadOffTheMainQueueInTheSamePassAsThePointer) {
    auto bluetooth = std::make_shared<ThreadNotingBluetooth>();
    auto main = std::make_shared<PumpedQueue>("sources-test.main", true);
    SetupWalkTrackpadParts parts;
    parts.bluetooth = [bluetooth] { return bluetooth; };
    parts.scan = DispatchQueue::make("sources-test.scan");
    parts.main = main;
    auto sources = setupWalkTrackpadSources(nullptr, std::move(parts));
    ASSERT_TRUE(sources.readPointer && sources.bluetoothRefused);

    struct Case {
        BluetoothAccess access;
        bool refused;
    };
    // Only denied counts as refused. Denied comes again at the end, so an answer kept from an
    // earlier pass would fail.
    for (const auto& c : {Case{BluetoothAccess::denied, true}, Case{BluetoothAccess::allowed, false},
                          Case{BluetoothAccess::notDetermined, false}, Case{BluetoothAccess::denied, true}}) {
        bluetooth->answer = c.access;
        // Counted before the pass starts, since the scan queue may read at once.
        const int before = bluetooth->reads;
        std::optional<bool> refused;
        // Asking inside the callback checks that the new access is already in place when the
        // pointer's answer arrives.
        sources.readPointer([&](bool, std::optional<std::string>) { refused = sources.bluetoothRefused(); });
        // The loop tests whether an answer came, not its value: a refused of false ends it too.
        // After five seconds it gives up.
        for (const auto until = std::chrono::steady_clock::now() + 5s;
             !refused && std::chrono::steady_clock::now() < until;) {
            main->runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(refused.has_value()) << "the pass answered on the main queue";
        EXPECT_EQ(*refused, c.refused) << "access " << int(c.access);
        // With 0 reads before, the pass makes it 1; a second read by bluetoothRefused would make
        // it 2.
        EXPECT_EQ(bluetooth->reads, before + 1) << "one read per pass, none on the main queue's look";
    }
    EXPECT_FALSE(bluetooth->readOnCaller) << "BlueZ was asked on the main queue";
}

}  // namespace

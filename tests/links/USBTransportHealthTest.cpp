/*
 * Drives the USB link health code with made-up samples and reads back what it publishes. Latency
 * samples go into the telemetry object that the monitor hands out, a copy of its figures goes back
 * through updateLatency, and the warnings and the pacing state follow from that copy. A reset
 * gives the monitor fresh telemetry, so figures of the earlier link stay behind. The negotiated
 * speed is read from a sysfs tree built in a temporary folder, and the last test turns byte and
 * tile counts into display text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "links/InterfaceKindReader.hpp"
#include "links/TransportTelemetry.hpp"
#include "links/USBTransportHealthMonitor.hpp"
#include "platform/PumpedQueue.hpp"
#include "protocol/TransportDisplayValues.hpp"
#include "tests/support/FakeFileTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using Kind = USBTransportDegradationWarning::Kind;

// Flattens the published warnings to their ids in published order, so one comparison checks kind,
// value and order together. An id joins the kind and the value with one decimal, as in
// restrictedHighSpeed_480.0.
std::vector<std::string> ids(const USBTransportHealthMonitor& monitor) {
    std::vector<std::string> out;
    for (const auto& w : monitor.warnings.get()) out.push_back(w.id());
    return out;
}

// Feeds queue samples the way the metrics tick does: record into the telemetry,
// copy, hand the copy to the monitor.
void tickQueue(USBTransportHealthMonitor& monitor, double ms) {
    // The telemetry is asked for at each tick, so a sample lands in the current object even after
    // a reset has replaced it.
    monitor.telemetry()->recordQueueLatency(ms);
    monitor.updateLatency(monitor.telemetry()->latency());
}

TEST(USBTransportHealthTest, LatencyAggregationKeepsRunningFigures) {
    USBLatencyAggregation a;
    // NaN, -1 and infinity are dropped, while 0 counts as a real sample. That leaves 4, 2, 0 and
    // 6: four samples with a sum of 12, an average of 3, a peak of 6 and a minimum of 0.
    for (double ms : {4.0, std::nan(""), 2.0, -1.0, double(INFINITY), 0.0, 6.0}) a.recordQueueLatency(ms);
    EXPECT_EQ(a.queueSampleCount, 4);
    EXPECT_DOUBLE_EQ(a.currentSendBufferQueueLatencyMs, 6);
    EXPECT_DOUBLE_EQ(a.averageSendBufferQueueLatencyMs, 3);
    EXPECT_DOUBLE_EQ(a.peakSendBufferQueueLatencyMs, 6);
    EXPECT_DOUBLE_EQ(a.minSendBufferQueueLatencyMs, 0);
    EXPECT_EQ(a.wireRTTSampleCount, 0);
    // The first round-trip sample becomes the minimum itself. Compared against a starting value of
    // 0, the minimum would stay 0 instead of 3.
    a.recordWireRTT(3);
    EXPECT_EQ(a.wireRTTSampleCount, 1);
    EXPECT_DOUBLE_EQ(a.minWireRTTMs, 3);
}

TEST(USBTransportHealthTest, SpeedRestriction) {
    struct Case {
        std::optional<double> speed;
        bool restricted;
    };
    // An absent, zero, negative or NaN speed counts as unknown and raises nothing; a speed has to
    // be known to be called slow.
    for (const auto& c : {Case{480, true}, Case{12, true}, Case{5000, false}, Case{0, false}, Case{std::nullopt, false},
                          Case{-480, false}, Case{std::nan(""), false}}) {
        USBTransportHealthMonitor monitor;
        monitor.reset(c.speed);
        EXPECT_EQ(monitor.isSpeedRestricted.get(), c.restricted) << c.speed.value_or(-1);
        EXPECT_EQ(monitor.persistentSpeedWarningBannerVisible.get(), c.restricted);
        EXPECT_EQ(monitor.warnings.get().empty(), !c.restricted);
    }
    // A speed given at construction has the same effect as one given to reset.
    USBTransportHealthMonitor monitor(480);
    EXPECT_EQ(ids(monitor), std::vector<std::string>{"restrictedHighSpeed_480.0"});
    // The new speed replaces the earlier warning; a second one beside it would make the list two
    // long.
    monitor.reset(1.5);
    EXPECT_EQ(ids(monitor), std::vector<std::string>{"restrictedHighSpeed_1.5"});
}

TEST(USBTransportHealthTest, QueueLatencyWarningNeedsFiveHighSamplesAndClearsOnALowOne) {
    USBTransportHealthMonitor monitor(480);
    // Four high samples in a row are one short of the streak, so the speed warning is still alone.
    for (int i = 0; i < 4; ++i) tickQueue(monitor, 20);
    EXPECT_EQ(ids(monitor), std::vector<std::string>{"restrictedHighSpeed_480.0"});
    tickQueue(monitor, 20);
    EXPECT_EQ(ids(monitor), (std::vector<std::string>{"restrictedHighSpeed_480.0", "excessiveQueueLatency_20.0"}));
    EXPECT_EQ(monitor.packetPacingCongestionState(), USBPacketPacingCongestionState::congested);
    // A tick without a new sample keeps the warning.
    monitor.updateLatency(monitor.latencyAggregation.get());
    // Two are the speed warning and the queue warning: handing in the same figures again adds no
    // duplicate.
    EXPECT_EQ(monitor.warnings.get().size(), 2u);
    // One sample of 15 ends the queue warning, but pacing has its own, lower limit of 12 and stays
    // congested.
    tickQueue(monitor, 15);
    EXPECT_EQ(ids(monitor), std::vector<std::string>{"restrictedHighSpeed_480.0"});
    EXPECT_EQ(monitor.packetPacingCongestionState(), USBPacketPacingCongestionState::congested) << "15 ms is still above 12";
    // Exactly 12 is not above the limit, so a single such sample clears the pacing state.
    tickQueue(monitor, 12);
    EXPECT_EQ(monitor.packetPacingCongestionState(), USBPacketPacingCongestionState::clear);
}

TEST(USBTransportHealthTest, ModerateQueueLatencyCongestsPacingWithoutAWarning) {
    USBTransportHealthMonitor monitor;
    // 13 ms lies above the pacing limit of 12 and below the level that raises a warning. The
    // monitor has no speed either, so the warning list can stay empty throughout.
    for (int i = 0; i < 4; ++i) tickQueue(monitor, 13);
    EXPECT_EQ(monitor.packetPacingCongestionState(), USBPacketPacingCongestionState::clear);
    tickQueue(monitor, 13);
    EXPECT_EQ(monitor.packetPacingCongestionState(), USBPacketPacingCongestionState::congested);
    // With these ten, fifteen samples in a row have been 13 ms: a longer streak does not make up
    // for a lower value.
    for (int i = 0; i < 10; ++i) tickQueue(monitor, 13);
    EXPECT_TRUE(monitor.warnings.get().empty());
}

TEST(USBTransportHealthTest, WireRTTWarningAndReset) {
    // Reports put on this queue run when the test pumps it, which holds a report in flight for as
    // long as the checks need.
    PumpedQueue queue("app.tarnwick.test.rtt", true);
    // The queue lives on the stack, so the shared pointer gets a deleter that does nothing; the
    // default one would delete a local variable.
    auto shared = std::shared_ptr<PumpedQueue>(&queue, [](PumpedQueue*) {});
    USBTransportHealthMonitor monitor;
    int reads = 0;
    // Stands in for the connection's round-trip lookup, which answers in seconds, or with nothing
    // for an interface it has no path through. The counter shows how many requests got as far as a
    // lookup.
    auto connection = [&](const std::string& name) -> std::optional<double> {
        ++reads;
        if (name != "enx1") return std::nullopt;
        return 0.0095;  // 9.5 ms
    };
    for (int i = 0; i < 5; ++i) {
        monitor.telemetry()->requestWireRTTReport(connection, "enx1", shared);
        monitor.telemetry()->requestWireRTTReport(connection, "enx1", shared);  // in flight: ignored
        EXPECT_TRUE(monitor.telemetry()->isRTTReportInFlight());
        queue.runUntilIdle();
        monitor.updateLatency(monitor.telemetry()->latency());
    }
    // Ten requests led to five lookups, because the second of each pair met a report in flight.
    EXPECT_EQ(reads, 5);
    ASSERT_EQ(monitor.warnings.get().size(), 1u);
    EXPECT_EQ(monitor.warnings.get()[0], (USBTransportDegradationWarning{Kind::excessiveWireRTT, 9.5}));
    EXPECT_EQ(monitor.warnings.get()[0].id(), "excessiveWireRTT_9.5");

    // No path through the interface: nothing recorded, and the next report may start.
    auto before = monitor.telemetry()->latency();
    // The lookup finds nothing for this name. The in-flight mark still has to come off, or every
    // later report would be ignored.
    monitor.telemetry()->requestWireRTTReport(connection, "enx2", shared);
    queue.runUntilIdle();
    EXPECT_EQ(monitor.telemetry()->latency(), before);
    EXPECT_FALSE(monitor.telemetry()->isRTTReportInFlight());

    // A report still in flight when the link is reset writes only into the old telemetry.
    auto old = monitor.telemetry();
    // The held pointer keeps the old telemetry reachable after the reset, and the queued report
    // completes into it as sample 5 + 1 = 6.
    old->requestWireRTTReport(connection, "enx1", shared);
    monitor.reset(5000);
    queue.runUntilIdle();
    EXPECT_EQ(old->latency().wireRTTSampleCount, 6);
    EXPECT_EQ(monitor.telemetry()->latency(), USBLatencyAggregation{});
    EXPECT_EQ(monitor.latencyAggregation.get(), USBLatencyAggregation{});
    EXPECT_TRUE(monitor.warnings.get().empty());
    EXPECT_DOUBLE_EQ(monitor.negotiatedSpeedMbps.get(), 5000);
}

TEST(USBTransportHealthTest, NegotiatedSpeedFromAFakeSysfsTree) {
    testing::TempDir dir;
    testing::FakeFileTree tree(dir.path());
    // Adds the newline that sysfs puts after a value, so the reader has to cope with it.
    auto write = [&](const std::string& rel, const std::string& text) { tree.write(rel, text + "\n"); };
    // usb1 (root hub) / 1-2 (high-speed adapter) / 1-2:1.0 (its network interface)
    const std::string hub = "sys/devices/pci0000:00/0000:00:14.0/usb1";
    write(hub + "/speed", "480");
    write(hub + "/idVendor", "1d6b");
    write(hub + "/1-2/speed", "480");
    write(hub + "/1-2/devnum", "3");
    write(hub + "/1-2/busnum", "1");
    write(hub + "/1-2/1-2:1.0/bInterfaceClass", "02");
    // usb2 / 2-1 (SuperSpeed) / 2-1:1.0
    const std::string hub2 = "sys/devices/pci0000:00/0000:00:14.0/usb2";
    write(hub2 + "/2-1/speed", "5000");
    write(hub2 + "/2-1/devnum", "3");
    write(hub2 + "/2-1/busnum", "1");
    write(hub2 + "/2-1/2-1:1.0/bInterfaceClass", "02");
    // a USB device that reports an unknown speed
    write(hub2 + "/2-2/speed", "40000");
    write(hub2 + "/2-2/devnum", "3");
    write(hub2 + "/2-2/busnum", "1");
    write(hub2 + "/2-2/2-2:1.0/bInterfaceClass", "02");
    // a PCI network card
    write("sys/devices/pci0000:00/0000:00:1f.6/vendor", "0x8086");
    fs::create_directories(dir.path() / "sys/class/net");
    // The device link leads to the USB interface folder, which has no speed file. The reader
    // climbs to the parent: from 1-2:1.0 to 1-2, where it finds 480.
    auto link = [&](const std::string& name, const std::string& device) { tree.link("sys/class/net/" + name + "/device", device); };
    link("enx1", hub + "/1-2/1-2:1.0");
    link("usb0", hub + "/1-2/1-2:1.0");
    link("enx2", hub2 + "/2-1/2-1:1.0");
    link("enx3", hub2 + "/2-2/2-2:1.0");
    link("eno1", "sys/devices/pci0000:00/0000:00:1f.6");
    // Points straight at the root hub, which has a speed of its own that must not be taken for an
    // adapter's.
    link("usbroot", hub);

    const InterfaceKindReader root(dir.path() / "sys");
    EXPECT_EQ(USBTransportHealthMonitor::readNegotiatedSpeedMbps("enx1", root), 480.0);
    EXPECT_EQ(USBTransportHealthMonitor::readNegotiatedSpeedMbps("usb0", root), 480.0);
    EXPECT_EQ(USBTransportHealthMonitor::readNegotiatedSpeedMbps("enx2", root), 5000.0);
    EXPECT_FALSE(USBTransportHealthMonitor::readNegotiatedSpeedMbps("enx3", root));
    EXPECT_FALSE(USBTransportHealthMonitor::readNegotiatedSpeedMbps("eno1", root));
    EXPECT_FALSE(USBTransportHealthMonitor::readNegotiatedSpeedMbps("usbroot", root)) << "the controller ends the walk";
    EXPECT_FALSE(USBTransportHealthMonitor::readNegotiatedSpeedMbps("", root));
    EXPECT_FALSE(USBTransportHealthMonitor::readNegotiatedSpeedMbps("missing", root));
    // Joined to the class folder this would resolve to enx1 and give 480, so it must be refused as
    // an interface name.
    EXPECT_FALSE(USBTransportHealthMonitor::readNegotiatedSpeedMbps("../net/enx1", root));
}

TEST(TransportTelemetryTest, IntervalsAndDisplayValues) {
    ConnectionDiagnostics::TransportTelemetry telemetry(1e10, 100);
    telemetry.addWireBytes(1'000'000'000);
    telemetry.addWireBytes(250'000'000);
    // The negative count is ignored, leaving 1,000,000,000 + 250,000,000 = 1,250,000,000 bytes.
    telemetry.addWireBytes(-5);
    telemetry.addDeferredMovingTiles(30);
    // A refused interval keeps the counters and the start time, since the call at 101 still
    // reports all the bytes over one second.
    EXPECT_FALSE(telemetry.takeInterval(100)) << "no time has passed";
    EXPECT_FALSE(telemetry.takeInterval(std::nan("")));
    auto interval = telemetry.takeInterval(101);
    ASSERT_TRUE(interval);
    EXPECT_EQ(*interval, (ConnectionDiagnostics::TransportInterval{1, 1'250'000'000, 30, 1e10}));
    ConnectionDiagnostics::TransportDisplayValues values(*interval);
    // 1,250,000,000 bytes are 10,000,000,000 bits, and over one second that is 10.00 Gbps, the
    // whole of the cap.
    EXPECT_EQ(values.wireGbps, "10.00");
    EXPECT_EQ(values.capGbps, "10.0");
    EXPECT_EQ(values.capPercent, "100");
    EXPECT_EQ(values.deferredTilesPerSecond, "30");
    // Taking an interval empties the counters and moves the start to 101, so this one has no bytes
    // and lasts 103 - 101 = 2 seconds.
    auto next = telemetry.takeInterval(103);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->wireBytes, 0);
    EXPECT_DOUBLE_EQ(next->seconds, 2);

    // Bytes come first here and seconds third, unlike in TransportInterval. 125,000,000 bytes over
    // 2 seconds are 0.50 Gbps. With a cap of 0 both cap figures and the deferred tile rate are
    // absent.
    ConnectionDiagnostics::TransportDisplayValues uncapped(125'000'000, 7, 2, 0);
    EXPECT_EQ(uncapped.wireGbps, "0.50");
    EXPECT_FALSE(uncapped.capGbps);
    EXPECT_FALSE(uncapped.capPercent);
    EXPECT_FALSE(uncapped.deferredTilesPerSecond);
}

}  // namespace
}  // namespace tarnwick

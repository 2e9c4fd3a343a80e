// cursor_lane_bench: from an XTest move on a private Xvfb to the lane
// datagram that carries the new place, read from a UDP socket the way the
// receiver reads the lane (the lane sampler at 240 a second with the X11 move
// tap and pointer source of the app), beside an XInput 2 raw-motion listener
// on the same server; then the sampler's 240 Hz ticks beside a plain
// clock_nanosleep loop at the same period, in the same run.
//
//   cursor_lane_bench [--moves N] [--seconds S]
//
// Milliseconds p50 and p99 of each. Our aim: the lane's p99 within one period
// (4.17 ms) of the listener's; the ticks' p99 within 0.5 ms of 4.167 ms.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/RawEventListener.hpp"
#include "input/CursorLaneDatagram.hpp"
#include "input/CursorLaneSampler.hpp"
#include "input/CursorMoveTap.hpp"
#include "input/PointerSource.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;

namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 1440;
constexpr int kHz = 240;
constexpr double kPeriodMs = 1000.0 / kHz;

// Moves, arrivals and ticks are all stamped through this one clock, so their differences are
// meaningful.
double nowMs() { return double(uptimeNanoseconds()) / 1e6; }

// Takes the nearest rank from a sorted copy, leaving the caller's order alone: for 500 values, p =
// 0.99 picks index 494. No values gives NAN, which is then printed as such.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// The lane's far end: the place and arrival time of every datagram.
class LaneReceiver {
public:
    LaneReceiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the kernel picks a free one; getsockname then reads it back into
        // address_, the destination that send uses.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address_;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length);
        // Starting the thread in the body matters: stopping_, lock_ and seen_ are declared after
        // thread_ but are all built by now.
        thread_ = std::thread([this] { run(); });
    }
    ~LaneReceiver() {
        // The order is flag, join, close, so that run() never polls a closed descriptor. It
        // notices the flag within about 20 ms, its poll timeout.
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }
    // The socket sends to its own address, so the datagram crosses the loopback interface and
    // comes back to run().
    void send(ByteView datagram) const {
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address_),
                 sizeof address_);
    }
    // When a datagram with x == `x` arrived after `since`; none yet.
    std::optional<double> arrivalOf(int64_t x, double since) {
        // Entries are in arrival order, so the first match is the earliest. The time limit is
        // needed because moveLatency reuses each x after 2000 moves.
        std::lock_guard guard(lock_);
        for (const auto& [seenX, at] : seen_)
            if (seenX == x && at >= since) return at;
        return std::nullopt;
    }

private:
    void run() {
        uint8_t buffer[256];
        pollfd fd{fd_, POLLIN, 0};
        while (!stopping_) {
            if (::poll(&fd, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Stamped right after the read, so decoding and waiting for the lock do not count as
            // latency.
            const double at = nowMs();
            if (n <= 0) continue;
            if (auto d = decodeCursorLaneDatagram(ByteView(buffer, size_t(n)))) {
                std::lock_guard guard(lock_);
                seen_.emplace_back(d->x, at);
            }
        }
    }
    int fd_ = -1;
    sockaddr_in address_{};
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<std::pair<int64_t, double>> seen_;  // guarded by lock_
};

// The send port keeps a reference to the receiver, which must outlive the sampler; moveLatency
// declares it first for that reason. The pointer source and the sequence counter are shared with
// the closures and live as long as they do.
std::shared_ptr<CursorLaneSampler> makeSampler(const std::string& display, const LaneReceiver& receiver) {
    auto source = makeX11PointerSource(display);
    auto sequence = std::make_shared<std::atomic<uint32_t>>(0);
    CursorLaneSamplerPorts ports;
    ports.pointer = [source]() -> std::optional<CursorLanePoint> {
        auto p = source->position();
        if (!p) return std::nullopt;
        return CursorLanePoint{double(p->x), double(p->y)};
    };
    ports.buttons = [] { return uint8_t{0}; };
    ports.displayBounds = [] { return std::optional(CursorLaneBounds{0, 0, kWidth, kHeight}); };
    // Increments before returning, so the first datagram carries 1.
    ports.nextSequence = [sequence] { return ++*sequence; };
    ports.send = [&receiver](ByteView datagram) { receiver.send(datagram); };
    ports.wallClock = [] { return wallClockSeconds(); };
    auto queue = DispatchQueue::make("app.tarnwick.bench.cursorlane");
    // The display name is captured by value because the sampler may call this factory after
    // makeSampler has returned.
    auto makeTap = [display](bool idle, std::function<void()> onMove) {
        return std::make_shared<CursorMoveTap>(makeX11CursorMoveTapBackend(display, nullptr), idle, std::move(onMove),
                                               [] { return wallClockSeconds(); }, [] { return uptimeSeconds(); });
    };
    return std::make_shared<CursorLaneSampler>(queue, makeQueueSamplerClock(queue), std::move(ports), makeTap);
}

void moveLatency(const std::string& display, int moves) {
    LaneReceiver receiver;
    RawEventListener listener(display, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION);
    if (!listener.ok()) {
        std::printf("no XInput 2 on the server: no move figures\n");
        return;
    }
    auto sampler = makeSampler(display, receiver);
    CursorLaneRun run;
    run.pixelWidth = kWidth;
    run.pixelHeight = kHeight;
    run.version = 3;
    run.hz = kHz;
    sampler->start(run);
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<double> lane, raw;
    int lost = 0;
    for (int i = 0; i < moves; ++i) {
        // Each move lands on a new column, so it is real motion and its datagram can be recognised
        // by x. The range is 100 to 2099, inside the 2560-pixel screen.
        const int x = 100 + (i % 2000);
        // Read before the request is queued, so both figures include the trip to the X server.
        const double sent = nowMs();
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), 700, 0);
        // xcb buffers requests; without the flush the move could sit in this process while the
        // loop below waits for it.
        xcb_flush(c);
        std::optional<double> laneAt, rawAt;
        // Waits up to 100 ms for both observers. The lane's time is the stamp stored by the
        // receiver, so the 100 microsecond sleep between looks does not add to it.
        while (nowMs() - sent < 100 && !(laneAt && rawAt)) {
            if (!laneAt) laneAt = receiver.arrivalOf(x, sent);
            if (!rawAt) rawAt = listener.firstAfter(sent);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // A move missed by either side is left out of both lists, so the two sets of percentiles
        // describe the same moves.
        if (!laneAt || !rawAt) {
            ++lost;
            continue;
        }
        lane.push_back(*laneAt - sent);
        raw.push_back(*rawAt - sent);
        // A pause of 0 to 5 ms, so that moves fall on every phase of the tick.
        std::this_thread::sleep_for(std::chrono::microseconds((i * 1327) % 5000));
    }
    sampler->stop();
    xcb_disconnect(c);
    std::printf("move to datagram   p50 %6.3f ms  p99 %6.3f ms  (%zu moves, %d lost)\n", percentile(lane, 0.5),
                percentile(lane, 0.99), lane.size(), lost);
    std::printf("raw-motion listener p50 %6.3f ms  p99 %6.3f ms\n", percentile(raw, 0.5), percentile(raw, 0.99));
    // This is the difference between two percentiles, not the percentile of the differences for
    // each move.
    std::printf("lane p99 - listener p99: %.3f ms (aim: at most %.3f)\n",
                percentile(lane, 0.99) - percentile(raw, 0.99), kPeriodMs);
}

std::vector<double> intervals(const std::vector<double>& times) {
    std::vector<double> out;
    for (size_t i = 1; i < times.size(); ++i) out.push_back(std::fabs(times[i] - times[i - 1] - kPeriodMs));
    return out;
}

// The two loops run one after the other, each for the given time, so they do not compete for the
// processor.
void tickJitter(double seconds) {
    auto queue = DispatchQueue::make("app.tarnwick.bench.ticks");
    auto clock = makeQueueSamplerClock(queue);
    std::mutex lock;
    std::vector<double> ticks;
    // The callback refers to the locals lock and ticks, so it must have finished for good before
    // this function returns.
    clock->start(kHz, 0, [&] {
        std::lock_guard guard(lock);
        ticks.push_back(nowMs());
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    clock->stop();
    // After stop, the empty block waits behind work already on the queue, so a tick still pending
    // there can finish before the results are read.
    queue->sync([] {});

    std::vector<double> sleeps;
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    // Truncated to 4166666 ns, less than a nanosecond short of the period that intervals()
    // compares with.
    const long period = long(1e9 / kHz);
    const double until = nowMs() + seconds * 1000;
    while (nowMs() < until) {
        // Each deadline builds on the last deadline, not on the time of waking, so one late wake
        // does not delay those after it.
        next.tv_nsec += period;
        // clock_nanosleep rejects a nanosecond field of a full second or more, so the excess is
        // carried: 999000000 + 4166666 becomes one second more and 3166666.
        while (next.tv_nsec >= 1'000'000'000L) {
            next.tv_nsec -= 1'000'000'000L;
            ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        sleeps.push_back(nowMs());
    }
    std::lock_guard guard(lock);
    const auto sampler = intervals(ticks), plain = intervals(sleeps);
    std::printf("sampler ticks      |interval - %.3f| p50 %6.3f ms  p99 %6.3f ms  (%zu ticks)\n", kPeriodMs,
                percentile(sampler, 0.5), percentile(sampler, 0.99), ticks.size());
    std::printf("clock_nanosleep    |interval - %.3f| p50 %6.3f ms  p99 %6.3f ms  (%zu ticks)\n", kPeriodMs,
                percentile(plain, 0.5), percentile(plain, 0.99), sleeps.size());
}

}  // namespace

int main(int argc, char** argv) {
    int moves = 500;
    double seconds = 3;
    // Options are read as name and value pairs. A last name without a value is not read, and an
    // unknown pair is skipped.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--moves") == 0) moves = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    }
    testing::XvfbServer xvfb(kWidth, kHeight);
    if (!xvfb.started()) {
        std::printf("no Xvfb: %s\n", xvfb.failure().c_str());
        return 1;
    }
    // Without XInput 2 this part returns early, yet the tick figures, which need no display, are
    // still printed and the exit status is 0.
    moveLatency(xvfb.display(), moves);
    tickJitter(seconds);
    return 0;
}

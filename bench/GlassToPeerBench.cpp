// glass_to_peer_bench: from an X client's drawing to the receiver peer's
// picture holding it, at 2560 × 1440 and 5120 × 2880, for a small change (a
// 64 × 64 square) and a change of the whole display, in both display modes:
//   - extend: drawn on the receiver's virtual display, a display of its own
//     beside the X screen at the receiver's size;
//   - mirror (the app's default): drawn on the X screen (2560 × 1440), which
//     the virtual display mirrors and the capture scales to the receiver's
//     size (at 5120 × 2880 twice as large each way, a 64 × 64 square 128 × 128
//     in the picture);
// beside two parts of the same path measured in the same run:
//   - capture alone: the draw until a captured frame of the X11 capture holds
//     it (extend: a RandR monitor of the receiver's size; mirror: the screen's
//     monitor scaled to it, as the app captures it);
//   - pipeline alone: a frame's intake into the tile pipeline until a receiver
//     picture in this process, fed the pipeline's packets unsealed, holds it
//     (the same in both modes: the pipeline takes pictures of the receiver's
//     size).
// The whole path is the app's: a session linked to the receiver peer over a
// veth pair between two private network namespaces (root and iproute2 needed),
// the virtual display on a private Xvfb, the X11 capture of its RandR monitor
// and the tile pipeline writing sealed records. Our aim: a small change within
// one 60 Hz frame (16.7 ms) from the draw to the peer's picture.
//
// Beside the totals, where the time of the whole path goes, stage by stage
// (bench/GlassStages): the capture's stamps, the pipeline's frame trace
// (switched on in a private home folder) and the peer's own stamps.
//
//   glass_to_peer_bench [--changes N] [--width 2560|5120] [--mode extend|mirror] [--motion [--sixty]]
//
// The process sets its allocator as the app does at its start (frame-sized
// blocks mapped on their own), so that the app's costs of memory are the
// bench's.
//
// Milliseconds, median and p99 over N changes (100 unless told); a change that
// does not arrive within 2 s counts as missed and is left out of the figures.
//
// With --motion, the whole path only, in extend, with the default presets (or, with
// --sixty, their sixty-frame siblings): a 256 × 256 square moves 60 steps a
// second for 10 s, each step in a colour of its own, and the peer's picture is
// watched for each step. It prints the frames the peer received a second, the
// steps seen in time, late or never, whether the last step arrived, and how
// many frames each stage passed on in those 10 s (captured, encoded, written,
// received by the peer), which shows where frames are lost. Aims: at least
// 58 frames a second at 2560 × 1440 and 55 at 5120 × 2880, the last step seen.
// GLASS_LOG=1 in the environment shows the app's log on standard error.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/GlassStages.hpp"
#include "bench/PipelineToPicture.hpp"
#include "display/x11/X11CaptureBackend.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FreedMemory.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/x11/X11Server.hpp"
#include "protocol/SessionMessages.hpp"
#include "tests/peer/PeerPicture.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/session/XDesktopClient.hpp"
#include "tests/session/XvfbStreaming.hpp"
#include "tests/support/ReceiverProfile.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using tarnwick::bench::PipelineToPicture;
namespace bench = tarnwick::bench;

namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kArrivalLimit = std::chrono::seconds(2);
constexpr uint32_t kBackground = 0x203040;
constexpr int kScreenWidth = 2560;  // the X screen's own output; the virtual display stands beside it

// The display modes measured: the virtual display as a display of its own,
// or mirroring the X screen.
enum class Mode { extend, mirror };
const char* name(Mode mode) { return mode == Mode::extend ? "extend" : "mirror"; }

struct Options {
    int changes = 100;
    int width = 0;
    std::vector<Mode> modes{Mode::extend, Mode::mirror};
    bool motion = false;
    bool sixty = false;  // the sixty-frame presets instead of the defaults
};

// The moving square: its size, its steps a second and how long it moves.
constexpr int kSquare = 256;
constexpr int kStepsPerSecond = 60;
constexpr int kMotionSeconds = 10;
constexpr int kStepPixels = 8;

// What the motion run saw.
struct Motion {
    int steps = 0;
    int inOneFrame = 0, inTwoFrames = 0, late = 0, never = 0;
    bool lastSeen = false;
    size_t captured = 0, encoded = 0, written = 0, peerFrames = 0;
    double seconds = kMotionSeconds;
    double peerFramesPerSecond() const { return double(peerFrames) / seconds; }
};

struct Figures {
    std::vector<double> ms;
    int missed = 0;
    double percentile(double p) const {
        if (ms.empty()) return NAN;
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const size_t rank = size_t(std::max(0.0, std::ceil(p * double(sorted.size())) - 1));
        return sorted[std::min(rank, sorted.size() - 1)];
    }
};

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double msSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// One change: a rectangle of the display (display coordinates) in a colour of its own.
struct Change {
    Area rect;
    uint32_t colour = 0;
};

enum class ChangeKind { small, full };
const char* name(ChangeKind kind) { return kind == ChangeKind::small ? "small" : "full"; }

Change change(ChangeKind kind, int k, int width, int height) {
    uint32_t colour = (0x400000u + uint32_t(k + 1) * 0x0a0b17u) & 0xFFFFFFu;
    if (colour == kBackground) colour ^= 0x010101u;
    if (kind == ChangeKind::full) return {Area{0, 0, width, height}, colour};
    return {Area{(k * 397) % (width - 64), (k * 211) % (height - 64), 64, 64}, colour};
}

// Where the drawing's area lands in a picture of the receiver's size: at the
// same size in extend; scaled whole in mirror (the bench's screen has the
// receivers' shape, so no bars). A change's first and last picture pixels are
// those whose nearest area pixel lies in it.
struct PictureScale {
    int areaWidth = 1, areaHeight = 1, pictureWidth = 1, pictureHeight = 1;
    Area of(const Area& r) const {
        const auto first = [](int at, int picture, int area) { return int((int64_t(at) * picture + area - 1) / area); };
        const int x0 = first(r.x, pictureWidth, areaWidth), y0 = first(r.y, pictureHeight, areaHeight);
        const int x1 = first(r.x + r.width, pictureWidth, areaWidth), y1 = first(r.y + r.height, pictureHeight, areaHeight);
        return Area{x0, y0, x1 - x0, y1 - y0};
    }
    Change of(const Change& c) const { return {of(c.rect), c.colour}; }
};

// The two corners of the change that must hold its colour.
template <class Pixel>
bool holds(const Change& c, Pixel&& pixel) {
    const auto a = pixel(c.rect.x, c.rect.y), b = pixel(c.rect.x + c.rect.width - 1, c.rect.y + c.rect.height - 1);
    return a && b && (*a & 0xFFFFFFu) == c.colour && (*b & 0xFFFFFFu) == c.colour;
}

// Waits for `arrived` (checked whenever `wake` is notified, and every 0.2 ms).
class Arrival {
public:
    void notify() { changed_.notify_all(); }
    bool wait(const std::function<bool()>& arrived, const std::function<void()>& pump = {}) {
        const auto end = Steady::now() + kArrivalLimit;
        std::unique_lock lock(mutex_);
        while (!arrived()) {
            if (Steady::now() > end) return false;
            if (pump) {
                lock.unlock();
                pump();
                lock.lock();
            }
            changed_.wait_for(lock, std::chrono::microseconds(200));
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// ---- capture alone: a RandR monitor of the size (or the screen's, scaled to
// the size), captured by the X11 capture
class CaptureAlone : public CaptureStreamOutput, public CaptureStreamDelegate {
public:
    void didOutputFrame(const CaptureFrame& frame, CaptureOutputType) override {
        if (frame.status != CaptureFrameStatus::complete || !frame.surface) return;
        std::lock_guard lock(mutex_);
        latest_ = frame.surface;
        arrival.notify();
    }
    void didStopWithError(const std::string& error) override {
        std::fprintf(stderr, "capture stopped: %s\n", error.c_str());
    }

    bool holdsChange(const Change& c) {
        std::shared_ptr<const CaptureSurface> surface;
        {
            std::lock_guard lock(mutex_);
            surface = latest_;
        }
        if (!surface) return false;
        return holds(c, [&](int x, int y) -> std::optional<uint32_t> {
            if (x < 0 || y < 0 || uint32_t(x) >= surface->width || uint32_t(y) >= surface->height) return std::nullopt;
            uint32_t value;
            std::memcpy(&value, surface->row(uint32_t(y)) + size_t(x) * 4, 4);
            return value;
        });
    }
    Arrival arrival;

private:
    std::mutex mutex_;
    std::shared_ptr<const CaptureSurface> latest_;
};

void runCaptureAlone(const std::string& xDisplay, Mode mode, int width, int height, int changes,
                     Figures (&figures)[2]) {
    const std::string env = "DISPLAY=" + xDisplay + " ";
    const bool mirror = mode == Mode::mirror;
    if (!mirror) {
        runCommand(env + "xrandr --fb " + std::to_string(kScreenWidth + width) + "x" +
                   std::to_string(std::max(height, 1440)) + " 2>&1");
        runCommand(env + "xrandr --setmonitor TW-Bench " + std::to_string(width) + "/600x" + std::to_string(height) +
                   "/340+" + std::to_string(kScreenWidth) + "+0 none 2>&1");
    }
    auto server = x11::Server::connect(xDisplay);
    X11CaptureBackend backend(xDisplay);
    // Mirror: the screen's own monitor, at 0,0.
    x11::Atom wanted = x11::noAtom;
    std::optional<Area> screen;
    if (server && mirror) {
        for (const auto& m : server->monitors())
            if (!m.outputs.empty() && m.x == 0 && m.y == 0) {
                wanted = m.name;
                screen = Area{0, 0, int(m.width), int(m.height)};
            }
    } else if (server) {
        wanted = server->atom("TW-Bench");
    }
    std::shared_ptr<CaptureDisplay> display;
    for (const auto& d : backend.shareableDisplays())
        if (wanted != x11::noAtom && d->displayID() == wanted) display = d;
    auto output = std::make_shared<CaptureAlone>();
    CaptureStreamConfiguration configuration;
    configuration.width = uint32_t(width);
    configuration.height = uint32_t(height);
    configuration.keepsAspect = mirror;
    configuration.minimumFrameInterval = 1.0 / 60.0;
    auto stream = display ? backend.makeDisplayStream(display, configuration, output) : nullptr;
    if (!stream) {
        std::printf("capture alone: no capture of the monitor\n");
        return;
    }
    stream->addStreamOutput(output, CaptureOutputType::screen, DispatchQueue::make("bench.capture"));
    stream->startCapture([](std::optional<std::string> error) {
        if (error) std::printf("capture alone: the capture did not start: %s\n", error->c_str());
    });
    Painter painter(xDisplay);
    painter.parkPointer();
    const Area origin = mirror && screen ? *screen : Area{kScreenWidth, 0, width, height};
    const PictureScale scale{origin.width, origin.height, width, height};
    painter.fill(kBackground, origin);
    painter.sync();
    for (ChangeKind kind : {ChangeKind::small, ChangeKind::full}) {
        for (int k = 0; k < changes; ++k) {
            const Change c = change(kind, k, origin.width, origin.height);
            const auto start = Steady::now();
            painter.fill(c.colour, Area{origin.x + c.rect.x, origin.y + c.rect.y, c.rect.width, c.rect.height});
            painter.sync();
            auto& f = figures[kind == ChangeKind::small ? 0 : 1];
            if (output->arrival.wait([&] { return output->holdsChange(scale.of(c)); }))
                f.ms.push_back(msSince(start));
            else
                ++f.missed;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    stream->stopCapture([](std::optional<std::string>) {});
    stream.reset();
    if (!mirror) runCommand(env + "xrandr --delmonitor TW-Bench 2>&1");
}

// ---- pipeline alone: frames into the tile pipeline, its packets into a picture here
void runPipelineAlone(int width, int height, int changes, Figures (&figures)[2]) {
    PipelineToPicture pipeline(width, height, kBackground);
    if (!pipeline.ok()) {
        std::printf("pipeline alone: the pipeline did not start\n");
        return;
    }
    for (ChangeKind kind : {ChangeKind::small, ChangeKind::full}) {
        for (int k = 0; k < changes; ++k) {
            const Change c = change(kind, k, width, height);
            auto& f = figures[kind == ChangeKind::small ? 0 : 1];
            if (auto ms = pipeline.change(c.rect.x, c.rect.y, c.rect.width, c.rect.height, c.colour))
                f.ms.push_back(*ms);
            else
                ++f.missed;
        }
    }
}

// ---- the whole path: a session linked to the receiver peer
class GlassToPeer : public SessionLinkFixture {
public:
    void TestBody() override {}
    bool prepare() {
        SetUp();
        return main_ != nullptr;
    }
    void finish() { TearDown(); }

    // The app's X11 streaming on the desktop in the display mode, its capture
    // stamped on the way, to the receiver peer; the virtual display's area
    // once it streams (in mirror, the screen's).
    std::optional<Area> stream(const XvfbDesktop& desktop, Mode mode, int width, int height, bool sixtyFrames = false) {
        std::error_code ignored;
        std::filesystem::remove(HomePaths::logs() / "Tarnwick.trace.csv", ignored);
        stamps_ = std::make_shared<bench::CaptureStamps>();
        auto stamps = stamps_;
        X11StreamingParts parts;
        parts.displayServices.platform = desktop.platform();
        parts.displayServices.clock = {[] { return uptimeSeconds(); }, [](double, std::function<void()>) {}};
        parts.displayServices.defaults = UserDefaults::ephemeral();
        parts.captureBackend =
            bench::stampingCaptureBackend(std::make_shared<X11CaptureBackend>(desktop.display()), stamps);
        host_.bindStreaming = [parts](DisplaySenderSessionHost& sessionHost) -> std::shared_ptr<SessionStreamingBinding> {
            return installX11Streaming(sessionHost, parts);
        };
        peer::ReceiverPeerConfig config;
        config.displayProfile = profile(width, height);
        if (!startPeer(std::move(config))) {
            std::printf("glass: the receiver peer did not start\n");
            return std::nullopt;
        }
        session_ = makeSession(PairingPolicy::optional);
        auto& session = session_;
        session->capture.captureSource.set(mode == Mode::extend ? DisplayCaptureSource::extendedDesktop
                                                                : DisplayCaptureSource::desktopMirror);
        // The default presets capture 30 (1440p) and 48 (5K) frames a second;
        // motion at 60 steps a second asks for their sixty-frame siblings.
        if (sixtyFrames)
            session->capture.capturePreset.set(width > 2560 ? DisplayCapturePreset::native5k60Experimental
                                                            : DisplayCapturePreset::smooth1440p60);
        else
            session->capture.capturePreset.set(width > 2560 ? DisplayCapturePreset::native5k
                                                            : DisplayCapturePreset::standard1440p);
        session->connect();
        const bool active = pumpUntil(
            [&] { return session->link.statusState.kind == DisplaySenderStatusState::Case::captureActive; }, 20.0);
        const auto area = virtualMonitorArea(desktop.display());
        if (!active || !area) {
            std::printf("glass: the session did not stream (status %d); the X server's monitors:\n%s",
                        int(session->link.statusState.kind),
                        runCommand("DISPLAY=" + desktop.display() + " xrandr --listmonitors 2>&1").c_str());
            return std::nullopt;
        }
        return area;
    }

    // Runs the session's queues once.
    void pumpOnce() {
        connectionQueue_->runUntilIdle();
        main_->runUntilIdle();
    }

    // The measuring starts on a settled screen: the background has reached
    // the peer and the stream's first whole pictures are out of the way.
    void settle(Painter& painter, const Area& area, const PictureScale& scale) {
        painter.parkPointer();
        painter.fill(kBackground, area);
        painter.sync();
        const Change background = scale.of(Change{Area{0, 0, area.width, area.height}, kBackground});
        Arrival arrival;
        if (!arrival.wait([&] { return holds(background, [&](int x, int y) { return peer_->picture().pixel(x, y); }); },
                          [&] { pumpOnce(); }))
            std::printf("glass: the background did not reach the peer within 2 s\n");
        pumpFor(0.5);
    }

    void run(const XvfbDesktop& desktop, Mode mode, int width, int height, int changes, Figures (&figures)[2],
             std::vector<bench::ChangeStages> (&stages)[2]) {
        const auto area = stream(desktop, mode, width, height);
        if (!area) return;
        auto& session = session_;
        auto& stamps = stamps_;
        Painter painter(desktop.display());
        const PictureScale scale{area->width, area->height, width, height};
        settle(painter, *area, scale);
        const auto pixel = [&](int x, int y) { return peer_->picture().pixel(x, y); };
        const auto pump = [&] { pumpOnce(); };
        Arrival arrival;
        for (ChangeKind kind : {ChangeKind::small, ChangeKind::full}) {
            struct Seen {
                uint64_t drawNs, seenNs;
                DisplayRect rect;
            };
            std::vector<Seen> seen;
            for (int k = 0; k < changes; ++k) {
                const Change c = change(kind, k, area->width, area->height);
                const Change shown = scale.of(c);
                const auto start = Steady::now();
                const uint64_t drawNs = bench::wallNowNs();
                painter.fill(c.colour, Area{area->x + c.rect.x, area->y + c.rect.y, c.rect.width, c.rect.height});
                painter.sync();
                auto& f = figures[kind == ChangeKind::small ? 0 : 1];
                if (arrival.wait([&] { return holds(shown, pixel); }, pump)) {
                    f.ms.push_back(msSince(start));
                    seen.push_back({drawNs, bench::wallNowNs(),
                                    DisplayRect{double(shown.rect.x), double(shown.rect.y), double(shown.rect.width),
                                                double(shown.rect.height)}});
                } else {
                    ++f.missed;
                }
                pumpFor(0.02);
            }
            const auto trace = bench::readFrameTrace(HomePaths::logs() / "Tarnwick.trace.csv");
            const auto arrivals = peer_->tileArrivals();
            for (const auto& s : seen)
                stages[kind == ChangeKind::small ? 0 : 1].push_back(
                    bench::stagesOf(s.drawNs, s.seenNs, s.rect, *stamps, arrivals, trace));
        }
        // A still screen streamed for 10 s: the CPU this process used (the app's
        // threads, the peer's, and this thread pumping the session's queues).
        pumpFor(1.0);
        const double cpuBefore = processCpuSeconds();
        const auto stillStart = Steady::now();
        pumpFor(10.0);
        stillCoreShare = (processCpuSeconds() - cpuBefore) / (msSince(stillStart) / 1000.0);
        session->stopByUser(false, {});
        pumpFor(0.5);
    }
    double stillCoreShare = NAN;

    // The square moving 60 steps a second for 10 s, watched in the peer's picture.
    Motion motion(const XvfbDesktop& desktop, int width, int height, bool sixtyFramePresets) {
        Motion m;
        const auto area = stream(desktop, Mode::extend, width, height, sixtyFramePresets);
        if (!area) return m;
        Painter painter(desktop.display());
        settle(painter, *area, PictureScale{area->width, area->height, area->width, area->height});
        const auto pixel = [&](int x, int y) { return peer_->picture().pixel(x, y); };
        const auto pump = [&] { pumpOnce(); };

        // Step i: the square's left edge sweeps to and fro; its colour is the step's own.
        const int travel = area->width - kSquare;
        const int top = (area->height - kSquare) / 2;
        const auto leftOf = [&](int i) {
            const int along = (i * kStepPixels) % (2 * travel);
            return along <= travel ? along : 2 * travel - along;
        };
        const auto colourOf = [](int i) {
            uint32_t colour = (0x400000u + uint32_t(i + 1) * 0x0a0b17u) & 0xFFFFFFu;
            return colour == kBackground ? colour ^ 0x010101u : colour;
        };
        m.steps = kStepsPerSecond * kMotionSeconds;
        std::vector<uint64_t> drawnNs(size_t(m.steps), 0), seenNs(size_t(m.steps), 0);
        const auto stepInterval = std::chrono::nanoseconds(1'000'000'000 / kStepsPerSecond);
        const auto start = Steady::now();
        const uint64_t startNs = bench::wallNowNs();
        int next = 0;
        // The newest drawn step whose square's centre shows its colour is the one shown.
        const auto look = [&] {
            for (int j = next - 1; j >= 0 && j >= next - 40; --j) {
                const auto p = pixel(leftOf(j) + kSquare / 2, top + kSquare / 2);
                if (p && (*p & 0xFFFFFFu) == colourOf(j)) {
                    if (!seenNs[size_t(j)]) seenNs[size_t(j)] = bench::wallNowNs();
                    return;
                }
            }
        };
        const auto settleEnd = start + std::chrono::seconds(kMotionSeconds) + std::chrono::seconds(1);
        while (Steady::now() < settleEnd && !(next == m.steps && seenNs.back())) {
            if (next < m.steps && Steady::now() >= start + next * stepInterval) {
                const int x = leftOf(next), before = next > 0 ? leftOf(next - 1) : x;
                painter.fill(colourOf(next), Area{area->x + x, area->y + top, kSquare, kSquare});
                // Then the old square's edge the new one leaves uncovered.
                if (before < x)
                    painter.fill(kBackground, Area{area->x + before, area->y + top, x - before, kSquare});
                else if (before > x)
                    painter.fill(kBackground, Area{area->x + x + kSquare, area->y + top, before - x, kSquare});
                painter.sync();
                drawnNs[size_t(next)] = bench::wallNowNs();
                ++next;
            }
            pump();
            look();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const uint64_t endNs = startNs + uint64_t(kMotionSeconds) * 1'000'000'000u;
        for (int i = 0; i < m.steps; ++i) {
            if (!seenNs[size_t(i)]) {
                ++m.never;
                continue;
            }
            const double ms = double(seenNs[size_t(i)] - drawnNs[size_t(i)]) / 1e6;
            if (ms <= 1000.0 / kStepsPerSecond) ++m.inOneFrame;
            else if (ms <= 2000.0 / kStepsPerSecond) ++m.inTwoFrames;
            else ++m.late;
        }
        m.lastSeen = seenNs.back() != 0;

        // Where the frames went in the 10 s of motion, stage by stage.
        m.captured = stamps_->capturedBetween(startNs, endNs);
        const double fromMs = double(startNs) / 1e6, toMs = double(endNs) / 1e6;
        for (const auto& [seq, frame] : bench::readFrameTrace(HomePaths::logs() / "Tarnwick.trace.csv")) {
            if (frame.intakeMs < fromMs || frame.intakeMs >= toMs) continue;
            ++m.encoded;
            if (frame.writtenMs) ++m.written;
        }
        std::set<uint32_t> frames;
        for (const auto& a : peer_->tileArrivals())
            if (a.appliedNs >= startNs && a.appliedNs < endNs) frames.insert(a.sequence);
        m.peerFrames = frames.size();
        session_->stopByUser(false, {});
        pumpFor(0.5);
        return m;
    }

private:
    std::shared_ptr<DisplaySenderSession> session_;
    std::shared_ptr<bench::CaptureStamps> stamps_;

public:

private:
    static Bytes profile(int width, int height) {
        return receiverProfileJson(
            receiverProfile(width > 2560 ? "Studio · 5K" : "Studio · 1440p", width, height));
    }
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--changes" && i + 1 < argc)
            o.changes = std::max(3, std::atoi(argv[++i]));
        else if (a == "--width" && i + 1 < argc)
            o.width = std::atoi(argv[++i]);
        else if (a == "--mode" && i + 1 < argc) {
            const std::string m = argv[++i];
            if (m == "extend") o.modes = {Mode::extend};
            else if (m == "mirror") o.modes = {Mode::mirror};
        }
        else if (a == "--motion")
            o.motion = true;
        else if (a == "--sixty")
            o.sixty = true;
    }
    return o;
}

void print(int width, int height, Mode mode, ChangeKind kind, const Figures& glass, const Figures& capture,
           const Figures& pipe) {
    std::printf("%4dx%-5d %-6s %-6s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %4d/%d/%d\n", width, height, name(mode), name(kind),
                glass.percentile(0.5), glass.percentile(0.99), capture.percentile(0.5), capture.percentile(0.99),
                pipe.percentile(0.5), pipe.percentile(0.99), glass.missed, capture.missed, pipe.missed);
    std::fflush(stdout);
}

}  // namespace

// A private home folder whose logs folder holds the frame trace's switch, so
// that the pipeline traces every frame.
bool traceInPrivateHome() {
    char folder[] = "/tmp/glass-bench-XXXXXX";
    if (!::mkdtemp(folder)) return false;
    ::setenv("HOME", folder, 1);
    std::error_code error;
    std::filesystem::create_directories(HomePaths::logs(), error);
    std::ofstream(HomePaths::logs() / "Tarnwick.trace.on").put('\n');
    return !error;
}

// Runs `measure` at each size asked for, each on a private desktop of its own;
// 1 when there is no desktop.
int atEachSize(const Options& options, const std::function<void(const XvfbDesktop&, int, int)>& measure) {
    for (const auto& [w, h] : {std::pair{2560, 1440}, std::pair{5120, 2880}}) {
        if (options.width && options.width != w) continue;
        XvfbDesktop desktop(kScreenWidth, 1440);
        if (!desktop.ready()) {
            std::printf("no desktop: %s\n", desktop.available() ? desktop.failure().c_str() : desktop.missing().c_str());
            return 1;
        }
        measure(desktop, w, h);
    }
    return 0;
}

// The motion run at each size: a square moving 60 steps a second.
int runMotion(const Options& options) {
    std::printf("glass_to_peer_bench --motion: a %d x %d square, %d steps a second for %d s, %s presets\n", kSquare,
                kSquare, kStepsPerSecond, kMotionSeconds, options.sixty ? "the sixty-frame" : "the default");
    return atEachSize(options, [&](const XvfbDesktop& desktop, int w, int h) {
        GlassToPeer whole;
        if (!whole.prepare()) {
            std::printf("motion: no network namespaces here (root and iproute2 are needed)\n");
            whole.finish();
            return;
        }
        const Motion m = whole.motion(desktop, w, h, options.sixty);
        whole.finish();
        const double aim = w > 2560 ? 55 : 58;
        std::printf("%dx%d: %.1f frames/s at the peer (aim >= %.0f: %s); steps %d: in one frame %d, in two %d, "
                    "later %d, never %d; the last step %s\n",
                    w, h, m.peerFramesPerSecond(), aim, m.peerFramesPerSecond() >= aim ? "met" : "missed", m.steps,
                    m.inOneFrame, m.inTwoFrames, m.late, m.never, m.lastSeen ? "arrived" : "never arrived");
        std::printf("  frames passed on in the %d s: captured %zu, encoded %zu, written %zu, peer %zu "
                    "(steps drawn %d)\n",
                    kMotionSeconds, m.captured, m.encoded, m.written, m.peerFrames, m.steps);
    });
}

// The floor no capture goes below: one single-threaded copy of a frame of
// w × h 32-bit pixels between two buffers already in memory, median of 21.
double frameCopyFloorMs(int w, int h) {
    const size_t bytes = size_t(w) * size_t(h) * 4;
    std::vector<uint8_t> from(bytes, 0x5a), to(bytes, 0);
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        from[size_t(i) * 4096 % bytes] = uint8_t(i);
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return to[bytes / 2] == 0x5a ? ms[ms.size() / 2] : NAN;
}

int main(int argc, char** argv) {
    // As the app's start does.
    mapLargeBlocksOnTheirOwn();
    const Options options = parse(argc, argv);
    Log::setStandardErrorEnabled(std::getenv("GLASS_LOG") != nullptr);
    if (!traceInPrivateHome()) std::printf("no private home folder: the pipeline's stages are not traced\n");
    if (options.motion) return runMotion(options);
    std::printf("glass_to_peer_bench: ms from the draw to the picture holding it, %d changes each\n", options.changes);
    std::printf("%-10s %-6s %-6s %9s %9s %9s %9s %9s %9s %s\n", "size", "mode", "change", "glass p50", "glass p99",
                "capt p50", "capt p99", "pipe p50", "pipe p99", "missed g/c/p");
    return atEachSize(options, [&](const XvfbDesktop& desktop, int w, int h) {
        // The pipeline takes pictures of the receiver's size in either mode.
        Figures pipe[2];
        runPipelineAlone(w, h, options.changes, pipe);
        for (Mode mode : options.modes) {
            Figures glass[2], capture[2];
            std::vector<bench::ChangeStages> stages[2];
            runCaptureAlone(desktop.display(), mode, w, h, options.changes, capture);
            GlassToPeer whole;
            if (whole.prepare()) {
                whole.run(desktop, mode, w, h, options.changes, glass, stages);
            } else {
                std::printf("glass: no network namespaces here (root and iproute2 are needed)\n");
            }
            whole.finish();
            for (ChangeKind kind : {ChangeKind::small, ChangeKind::full}) {
                const int i = kind == ChangeKind::small ? 0 : 1;
                print(w, h, mode, kind, glass[i], capture[i], pipe[i]);
            }
            for (ChangeKind kind : {ChangeKind::small, ChangeKind::full}) {
                const int i = kind == ChangeKind::small ? 0 : 1;
                std::printf("  where the time goes, %dx%d %s %s change:\n%s", w, h, name(mode), name(kind),
                            bench::stageTable(stages[i]).c_str());
            }
            const auto verdict = [](double value, double limit) {
                return std::isnan(value) ? "not measured" : value <= limit ? "met" : "missed";
            };
            const double copyFloor = frameCopyFloorMs(w, h);
            const double ratio = glass[1].percentile(0.5) / copyFloor;
            std::printf("copy floor: one single-threaded copy of a %dx%d frame %.2f ms; %s full change p50 %.1f times "
                        "it (aim <= 3: %s)\n",
                        w, h, copyFloor, name(mode), ratio, verdict(ratio, 3));
            if (w > 2560) {
                std::printf("aim, %s: small change p50 <= 16.7 ms: %s; p99 <= 33 ms: %s; full change p50 <= 50 ms: "
                            "%s\n",
                            name(mode), verdict(glass[0].percentile(0.5), 16.7), verdict(glass[0].percentile(0.99), 33),
                            verdict(glass[1].percentile(0.5), 50));
            } else {
                std::printf("aim, %s: small change p99 <= 33 ms: %s\n", name(mode),
                            verdict(glass[0].percentile(0.99), 33));
            }
            std::printf("%s, a still screen streamed for 10 s: %.1f %% of one core (this whole process; aim < 5 %%): "
                        "%s\n",
                        name(mode), 100 * whole.stillCoreShare, verdict(100 * whole.stillCoreShare, 5));
        }
    });
}

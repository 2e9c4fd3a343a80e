/*
 * Notes when captured frames pass, then joins those stamps with the pipeline's trace and the
 * peer's arrivals to split one change's delay into stages. A wrapped backend hands out wrapped
 * streams, which wrap their outputs; all of them share one CaptureStamps, filled as frames arrive
 * and searched later. stagesOf looks up the captured frame that holds a change, then the tile
 * frame that carried it, and stageTable sums up many such results. The trace and the arrivals must
 * be read after the change was seen, or its later stages stay empty.
 */
#include "bench/GlassStages.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/Clock.hpp"

namespace tarnwick::bench {

// The bench takes its draw and seen times from here too, so they can be subtracted from the
// capture's stamps.
uint64_t wallNowNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
}

namespace {

// At 60 frames a second this holds about 136 s of capture; older frames drop out and can no longer
// be found or counted.
constexpr size_t kFramesKept = 8192;

// The comparisons are strict, so rectangles that only share an edge do not meet: x 0 to 64 and x
// 64 to 128 are apart.
bool meets(const DisplayRect& a, const DisplayRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The capture's display times are uptime; the stamps are wall clock.
uint64_t wallOfUptime(uint64_t uptimeNs) {
    // Both clocks are read together and the uptime's distance from now is carried over: uptime 990
    // at now 1000 and wall 5000 gives 4990. The two branches keep the unsigned subtraction from
    // wrapping when the time lies ahead.
    const uint64_t now = uptimeNanoseconds(), wall = wallNowNs();
    return uptimeNs <= now ? wall - (now - uptimeNs) : wall + (uptimeNs - now);
}

class StampingOutput : public CaptureStreamOutput {
public:
    StampingOutput(std::shared_ptr<CaptureStreamOutput> inner, std::shared_ptr<CaptureStamps> stamps)
        : inner_(std::move(inner)), stamps_(std::move(stamps)) {}
    void didOutputFrame(const CaptureFrame& frame, CaptureOutputType type) override {
        // Other frames still reach the inner output, but without a complete picture they cannot be
        // the one that holds a change.
        if (type == CaptureOutputType::screen && frame.status == CaptureFrameStatus::complete && frame.surface) {
            const uint64_t captured = wallNowNs();
            // Stamped before the frame is forwarded, so the inner output's own work counts towards
            // the next stage. Without a display time both stamps are equal and the captured step
            // comes out as 0.
            stamps_->add({frame.displayTime ? wallOfUptime(*frame.displayTime) : captured, captured, frame.dirtyRects});
        }
        inner_->didOutputFrame(frame, type);
    }
    const std::shared_ptr<CaptureStreamOutput>& inner() const { return inner_; }

private:
    std::shared_ptr<CaptureStreamOutput> inner_;
    std::shared_ptr<CaptureStamps> stamps_;
};

class StampingStream : public CaptureStream {
public:
    StampingStream(std::shared_ptr<CaptureStream> inner, std::shared_ptr<CaptureStamps> stamps)
        : inner_(std::move(inner)), stamps_(std::move(stamps)) {}
    void addStreamOutput(std::shared_ptr<CaptureStreamOutput> output, CaptureOutputType type,
                         std::shared_ptr<DispatchQueue> sampleQueue) override {
        // The inner stream only knows the wrapper, while the caller later removes by its own
        // output; outputs_ keeps the link between the two.
        auto wrapped = std::make_shared<StampingOutput>(std::move(output), stamps_);
        inner_->addStreamOutput(wrapped, type, std::move(sampleQueue));
        outputs_.push_back(std::move(wrapped));
    }
    void removeStreamOutput(const std::shared_ptr<CaptureStreamOutput>& output, CaptureOutputType type) override {
        for (auto it = outputs_.begin(); it != outputs_.end(); ++it)
            if ((*it)->inner() == output) {
                inner_->removeStreamOutput(*it, type);
                outputs_.erase(it);
                return;
            }
    }
    void startCapture(CaptureCompletion completion) override { inner_->startCapture(std::move(completion)); }
    void stopCapture(CaptureCompletion completion) override { inner_->stopCapture(std::move(completion)); }
    void updateConfiguration(const CaptureStreamConfiguration& configuration, CaptureCompletion completion) override {
        inner_->updateConfiguration(configuration, std::move(completion));
    }

private:
    std::shared_ptr<CaptureStream> inner_;
    std::shared_ptr<CaptureStamps> stamps_;
    std::vector<std::shared_ptr<StampingOutput>> outputs_;
};

class StampingBackend : public CaptureBackend {
public:
    StampingBackend(std::shared_ptr<CaptureBackend> inner, std::shared_ptr<CaptureStamps> stamps)
        : inner_(std::move(inner)), stamps_(std::move(stamps)) {}
    std::vector<std::shared_ptr<CaptureDisplay>> shareableDisplays() override { return inner_->shareableDisplays(); }
    std::shared_ptr<CaptureStream> makeDisplayStream(const std::shared_ptr<CaptureDisplay>& display,
                                                     const CaptureStreamConfiguration& configuration,
                                                     std::weak_ptr<CaptureStreamDelegate> delegate) override {
        auto stream = inner_->makeDisplayStream(display, configuration, std::move(delegate));
        // A failed stream stays null, so the caller's own check still works.
        if (!stream) return nullptr;
        return std::make_shared<StampingStream>(std::move(stream), stamps_);
    }

private:
    std::shared_ptr<CaptureBackend> inner_;
    std::shared_ptr<CaptureStamps> stamps_;
};

// A trailing empty field is dropped: "S,7," gives two fields, which the size checks in
// readFrameTrace then reject. An empty line gives none.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) out.push_back(field);
    return out;
}

// A missing field or one that is not a number reads as 0.
double number(const std::vector<std::string>& f, size_t i) { return i < f.size() ? std::atof(f[i].c_str()) : 0; }

// Nearest rank, without interpolation: for p 0.5 of 5 values, ceil(2.5) - 1 = 2, the third
// smallest. Sorts its own copy; no values give NAN, which the table prints as such.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::max(0.0, std::ceil(p * double(values.size())) - 1));
    return values[std::min(rank, values.size() - 1)];
}

}  // namespace

void CaptureStamps::add(Frame frame) {
    std::lock_guard guard(lock_);
    frames_.push_back(std::move(frame));
    if (frames_.size() > kFramesKept) frames_.pop_front();
}

// The end is excluded, so windows that follow one another count no frame twice.
size_t CaptureStamps::capturedBetween(uint64_t fromNs, uint64_t toNs) const {
    std::lock_guard guard(lock_);
    return size_t(std::count_if(frames_.begin(), frames_.end(),
                                [&](const Frame& f) { return f.capturedNs >= fromNs && f.capturedNs < toNs; }));
}

std::optional<CaptureStamps::Frame> CaptureStamps::firstHolding(uint64_t sinceNs, const DisplayRect& rect) const {
    std::lock_guard guard(lock_);
    for (const auto& frame : frames_) {
        if (frame.capturedNs < sinceNs) continue;
        // A frame without dirty rectangles is taken as changed everywhere.
        if (frame.dirty.empty() ||
            std::any_of(frame.dirty.begin(), frame.dirty.end(), [&](const DisplayRect& r) { return meets(r, rect); }))
            return frame;
    }
    return std::nullopt;
}

std::shared_ptr<CaptureBackend> stampingCaptureBackend(std::shared_ptr<CaptureBackend> inner,
                                                       std::shared_ptr<CaptureStamps> stamps) {
    return std::make_shared<StampingBackend>(std::move(inner), std::move(stamps));
}

// A file that cannot be opened gives an empty map, and stagesOf then leaves the trace's stages
// out.
std::map<uint32_t, TracedFrame> readFrameTrace(const std::filesystem::path& traceFile) {
    // "E,<seq>,<frame ms>,<locked>,<now>,<bytes>,<tiles>,<bands>,<entry>,<serial>,<parallel>,<assemble>,...",
    // "B,<seq>,<band>,<bytes>,<wall ms>" and "S,<seq>,<wall ms>".
    std::map<uint32_t, TracedFrame> frames;
    std::map<uint32_t, double> lastBand;
    std::ifstream in(traceFile);
    std::string line;
    while (std::getline(in, line)) {
        const auto f = fieldsOf(line);
        if (f.empty()) continue;
        const auto seq = uint32_t(number(f, 1));
        if (f[0] == "E" && f.size() >= 12) {
            auto& frame = frames[seq];
            frame.intakeMs = number(f, 8);
            // Entry time plus the serial, parallel and assemble durations; this stands only for
            // frames without band lines.
            frame.encodedMs = frame.intakeMs + number(f, 9) + number(f, 10) + number(f, 11);
        } else if (f[0] == "B" && f.size() >= 5) {
            // A new entry starts at 0, so the maximum is the time of the band that finished last,
            // in whatever order the lines come.
            lastBand[seq] = std::max(lastBand[seq], number(f, 4));
        } else if (f[0] == "S" && f.size() >= 3) {
            frames[seq].writtenMs = number(f, 2);
        }
    }
    // Done after the whole file is read, since an E line would otherwise overwrite the band's
    // time. Bands of a sequence with no other line are ignored.
    for (const auto& [seq, ms] : lastBand)
        if (auto it = frames.find(seq); it != frames.end()) it->second.encodedMs = ms;
    return frames;
}

ChangeStages stagesOf(uint64_t drawNs, uint64_t seenNs, const DisplayRect& rect, const CaptureStamps& capture,
                      const std::vector<peer::TileArrival>& arrivals, const std::map<uint32_t, TracedFrame>& trace) {
    ChangeStages stages;
    // Converted to double before subtracting, so a stamp earlier than the draw gives a negative
    // time instead of wrapping.
    const auto ms = [&](uint64_t ns) { return (double(ns) - double(drawNs)) / 1e6; };
    const auto frame = capture.firstHolding(drawNs, rect);
    if (frame) {
        stages.at[0] = ms(frame->damageSeenNs);
        stages.at[1] = ms(frame->capturedNs);
    }
    // The frame that carried the change: the first one the tile route took
    // from that capture tick on; its last packet applied before the change was
    // seen. The packets carry the tick's time (the damage seen), converted to
    // the wall clock apart from the capture's stamp: a millisecond of slack,
    // far below the frame interval.
    constexpr uint64_t slackNs = 1'000'000;
    // The minimum stops the subtraction at 0. With no captured frame found, the draw itself is the
    // earliest time allowed.
    const uint64_t after = frame ? frame->damageSeenNs - std::min(frame->damageSeenNs, slackNs) : drawNs;
    std::optional<peer::TileArrival> carrier;
    for (const auto& a : arrivals) {
        if (a.captureTimeNs < after || a.appliedNs > seenNs) continue;
        // An equal sequence replaces the carrier, so the frame's last listed packet wins. The
        // signed difference keeps the order when the sequence wraps: 0xFFFFFFFF minus 0 is -1, so
        // it counts as earlier.
        if (!carrier || a.sequence == carrier->sequence ||
            int32_t(a.sequence - carrier->sequence) < 0)
            carrier = a;
    }
    if (carrier) {
        // The packet's capture time stands in for the intake until a trace entry replaces it;
        // without one, encoded and written stay empty.
        stages.at[2] = ms(carrier->captureTimeNs);
        if (auto it = trace.find(carrier->sequence); it != trace.end()) {
            // The trace is already in wall-clock milliseconds, so the draw is scaled to match.
            stages.at[2] = it->second.intakeMs - double(drawNs) / 1e6;
            stages.at[3] = it->second.encodedMs - double(drawNs) / 1e6;
            if (it->second.writtenMs) stages.at[4] = *it->second.writtenMs - double(drawNs) / 1e6;
        }
        stages.at[5] = ms(carrier->readNs);
        stages.at[6] = ms(carrier->appliedNs);
    }
    stages.at[7] = ms(seenNs);
    return stages;
}

// The medians are taken column by column, so the p50 steps need not add up to the last stage's "at
// p50". The number in brackets is how many changes had that stage.
std::string stageTable(const std::vector<ChangeStages>& changes) {
    std::string out = "    stage      step p50  step p99  at p50   (ms; a step is from the stage before)\n";
    for (int i = 0; i < ChangeStages::count; ++i) {
        std::vector<double> steps, at;
        for (const auto& c : changes) {
            if (!c.at[i]) continue;
            at.push_back(*c.at[i]);
            std::optional<double> before = 0.0;
            // Steps over missing stages to the nearest earlier one, or to the draw at 0: with
            // damage at 3, captured missing and intake at 10, the intake step is 7.
            for (int j = i - 1; j >= 0; --j)
                if (c.at[j]) {
                    before = c.at[j];
                    break;
                }
            steps.push_back(*c.at[i] - *before);
        }
        char line[160];
        std::snprintf(line, sizeof line, "    %-10s %8.2f  %8.2f  %8.2f   (%zu)\n", ChangeStages::names[i],
                      percentile(steps, 0.5), percentile(steps, 0.99), percentile(at, 0.5), steps.size());
        out += line;
    }
    return out;
}

}  // namespace tarnwick::bench

// The driver's loop ring: runs of writes, the readable window, silence
// outside it, the volume gain, and one writer and one reader at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio-driver/TarnwickAudioLoop.h"

namespace {

// Frame i of a run carries the value of its sample time in both channels.
std::vector<float> timeFrames(int64_t from, int32_t count) {
    std::vector<float> frames(2 * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) frames[2 * i] = frames[2 * i + 1] = static_cast<float>(from + i);
    return frames;
}

class LoopRing : public ::testing::Test {
protected:
    LoopRing() { tk_loop_reset(ring_.get()); }
    void write(int64_t at, int32_t count) { tk_loop_write(ring_.get(), at, timeFrames(at, count).data(), count, 1.0f); }
    // How many frames a read copies, and whether each frame is its time or silence as that count says.
    int32_t read(int64_t at, int32_t count, std::vector<float>& out) {
        out.assign(2 * static_cast<size_t>(count), -1.0f);
        return tk_loop_read(ring_.get(), at, out.data(), count);
    }
    std::unique_ptr<tk_loop> ring_ = std::make_unique<tk_loop>();
};

TEST_F(LoopRing, NothingWrittenReadsAsSilence) {
    std::vector<float> out;
    EXPECT_EQ(read(-256, 512, out), 0);
    for (float s : out) EXPECT_EQ(s, 0.0f);
}

TEST_F(LoopRing, AJumpStartsANewRunAndTheOldOneIsNoLongerRead) {
    write(1000, 512);
    write(1512, 512);
    EXPECT_EQ(ring_->start_mark, 1000);
    std::vector<float> out;
    EXPECT_EQ(read(1000, 1024, out), 1024);
    EXPECT_EQ(out[2 * 700], 1700.0f);
    write(5000, 512);
    EXPECT_EQ(ring_->start_mark, 5000);
    EXPECT_EQ(read(1000, 512, out), 0);
    EXPECT_EQ(out[0], 0.0f);
}

TEST_F(LoopRing, TheWindowKeepsTheLast32768FramesAndEndsAtTheWriteEnd) {
    for (int64_t t = 0; t < 100000; t += 500) write(t, 500);
    std::vector<float> out;
    const struct {
        int64_t at;
        int32_t count;
        int32_t copied;
    } rows[] = {{60000, 100, 0}, {70000, 100, 100}, {99900, 200, 100}, {-100, 100, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(read(row.at, row.count, out), row.copied) << row.at;
        for (int32_t i = 0; i < row.count; ++i) {
            const bool copied = i < row.copied;
            EXPECT_EQ(out[2 * i], copied ? float(row.at + i) : 0.0f) << row.at << "+" << i;
        }
    }
}

TEST_F(LoopRing, NegativeSampleTimesFindTheirSlotsByTheLowBits) {
    write(-300, 600);
    std::vector<float> out;
    EXPECT_EQ(read(-400, 200, out), 100);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2 * 100], -300.0f);
}

TEST_F(LoopRing, GainScalesTheFramesAndZeroOrNoFramesWriteSilence) {
    const float frame[2] = {0.5f, -0.5f};
    tk_loop_write(ring_.get(), 0, frame, 1, 0.5f);
    tk_loop_write(ring_.get(), 1, frame, 1, 0.0f);
    tk_loop_write(ring_.get(), 2, nullptr, 1, 1.0f);
    std::vector<float> out;
    EXPECT_EQ(read(0, 3, out), 3);
    EXPECT_EQ((std::vector<float>{0.25f, -0.25f, 0, 0, 0, 0}), out);
    EXPECT_NEAR(tk_volume_gain(0.5f), std::pow(10.0, -1.2), 1e-6);
    EXPECT_EQ(tk_volume_gain(0.0f), 0.0f);
    EXPECT_EQ(tk_volume_gain(std::nanf("")), 0.0f);
    EXPECT_EQ(tk_volume_gain(1.5f), 1.0f);
}

// One writer and one reader at once: every frame the reader counts carries its
// own sample time, never a half-written or overwritten one. The writer keeps
// no further ahead of the furthest point the reader has reached than the ring
// holds, so however the two threads are scheduled, each cycle read for the
// first time is still wholly in the window; now and then the reader falls
// back to the window's far edge and reads there while the writer overwrites it.
TEST_F(LoopRing, AWriterAndAReaderAtOnceSeeOnlyWholeFramesOfTheirTime) {
    constexpr int32_t kCycle = 512;
    constexpr int64_t kEnd = 2'000'000;
    constexpr int64_t kLead = TK_LOOP_FRAMES - kCycle;
    std::atomic<int64_t> written{0};
    std::atomic<int64_t> writeLimit{-kCycle / 2 + kLead};
    std::thread writer([&] {
        for (int64_t t = 0; t < kEnd; t += kCycle) {
            const std::vector<float> frames = timeFrames(t, kCycle);
            while (t + kCycle > writeLimit.load(std::memory_order_acquire)) std::this_thread::yield();
            tk_loop_write(ring_.get(), t, frames.data(), kCycle, 1.0f);
            written.store(t + kCycle, std::memory_order_release);
        }
    });
    std::vector<float> out(2 * kCycle);
    int64_t wrong = 0, firstReads = 0, firstCounted = 0, reached = -kCycle / 2;
    for (int64_t at = -kCycle / 2; at < kEnd - kCycle / 2;) {
        const int64_t ahead = written.load(std::memory_order_acquire);
        if (at + kCycle > ahead) {
            if (ahead > 40000 && (at / kCycle) % 97 == 0) at = ahead - TK_LOOP_FRAMES - kCycle / 2;
            std::this_thread::yield();
            continue;
        }
        const int32_t copied = tk_loop_read(ring_.get(), at, out.data(), kCycle);
        for (int32_t i = 0; i < kCycle; ++i)
            if (out[2 * i] != 0.0f && (out[2 * i] != float(at + i) || out[2 * i + 1] != float(at + i))) ++wrong;
        if (at >= reached) {
            firstReads += std::min<int64_t>(kCycle, at + kCycle);
            firstCounted += copied;
            reached = at + kCycle;
            writeLimit.store(reached + kLead, std::memory_order_release);
        }
        at += kCycle;
    }
    writer.join();
    EXPECT_EQ(wrong, 0);
    // Progress, not time: every frame of sample time 0 or later was read in
    // full the first time the reader came to it.
    EXPECT_GT(firstReads, kEnd - kCycle);
    EXPECT_EQ(firstCounted, firstReads);
}

}  // namespace

/*
 * Checks the scripted capture backend that stands in for real screen capture: it lists displays,
 * makes a stream for one of them and passes on frames a test emits. Frames travel through the
 * queue given with the output, while a stream failure reaches the delegate directly. Setting a
 * failure code on the backend makes its calls refuse.
 */
#include <gtest/gtest.h>

#include "display/fake/SyntheticCaptureBackend.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// Serves as both frame output and delegate, so one object shows what arrived on either path.
// Frames are copied and stay readable after the callback.
struct Recorder : CaptureStreamOutput, CaptureStreamDelegate {
    std::vector<CaptureFrame> samples;
    std::vector<std::string> errors;
    void didOutputFrame(const CaptureFrame& f, CaptureOutputType) override { samples.push_back(f); }
    void didStopWithError(const std::string& e) override { errors.push_back(e); }
};

TEST(SyntheticCaptureBackend, DeliversScriptedFramesOnTheSampleQueue) {
    SyntheticCaptureBackend backend;
    backend.displays = {3, 9};
    auto displays = backend.shareableDisplays();
    ASSERT_EQ(displays.size(), 2u);
    CaptureStreamConfiguration config;
    config.width = 4;
    config.height = 2;
    auto recorder = std::make_shared<Recorder>();
    auto stream = backend.makeDisplayStream(displays[1], config, recorder);
    ASSERT_TRUE(stream);
    stream->addStreamOutput(recorder, CaptureOutputType::screen, MainQueue::get());
    // Holds a value beforehand, so finding it empty proves that the start callback ran, and ran
    // without an error.
    std::optional<std::string> error = "unset";
    stream->startCapture([&](auto e) { error = e; });
    EXPECT_FALSE(error);
    backend.streams[0]->emit(CaptureFrameStatus::complete, {{0, 0, 2, 2}}, 0xFF112233, 99);
    backend.streams[0]->emit(CaptureFrameStatus::idle);
    EXPECT_TRUE(recorder->samples.empty());  // delivered on the queue, not inline
    // Both frames wait on the main queue until it is run here, and they arrive in the order they
    // were emitted.
    testing::mainQueue()->runUntilIdle();
    ASSERT_EQ(recorder->samples.size(), 2u);
    const auto& first = recorder->samples[0];
    EXPECT_EQ(first.status, CaptureFrameStatus::complete);
    EXPECT_EQ(first.displayTime, 99u);
    EXPECT_EQ(first.dirtyRects, (std::vector<DisplayRect>{{0, 0, 2, 2}}));
    EXPECT_EQ(recorder->samples[1].status, CaptureFrameStatus::idle);
    ASSERT_TRUE(recorder->samples[0].surface);
    // Byte 4 of a row is the first byte of its second 4-byte pixel. It holds 0x33, the lowest byte
    // of 0xFF112233.
    EXPECT_EQ(recorder->samples[0].surface->row(1)[4], 0x33);
    EXPECT_FALSE(recorder->samples[1].surface);
    // Removing an output that was never added throws and does not pass quietly.
    EXPECT_THROW(stream->removeStreamOutput(std::make_shared<Recorder>(), CaptureOutputType::screen), CaptureError);
    backend.streams[0]->fail("gone");
    // No queue is run between the failure and this check.
    EXPECT_EQ(recorder->errors, (std::vector<std::string>{"gone"}));
    backend.failure = CaptureErrorCode::testHostRefusal;
    EXPECT_THROW(backend.shareableDisplays(), CaptureError);
}

}  // namespace
}  // namespace tarnwick

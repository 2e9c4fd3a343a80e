// Frame-sized buffers made and freed on threads that end, as a session's
// pools are: once large blocks are mapped on their own, what they held goes
// back to the system as they are freed, without any trim. (Left to the C
// library's own rule, the first sessions' frames stay in the heaps of their
// ended threads.) The allocator is measured in a probe of its own, built
// without sanitizers, so that every build measures the C library's.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// What the probe printed for `arguments`, its errors included.
std::string probe(const std::string& arguments) {
    return testing::commandOutput(testing::inBuild("tests/platform/tarnwick-freed-memory-probe").string() + " " +
                                  arguments + " 2>&1");
}

struct PictureSize {
    size_t width, height;
};

class FreedMemory : public ::testing::TestWithParam<PictureSize> {};

TEST_P(FreedMemory, WhatASessionFreedOnItsThreadsGoesBackAsItIsFreed) {
    const PictureSize size = GetParam();
    const std::string said = probe("sessions " + std::to_string(size.width) + " " + std::to_string(size.height));
    std::istringstream line(said);
    std::string word;
    long before = -1, after = -1;
    line >> word >> before >> after;
    ASSERT_EQ(word, "resident") << said;
    ASSERT_GT(before, 0) << said;
    // Each session held three pictures; next to none of it is left.
    const long frameKilobytes = long(size.width * size.height * 4 / 1024);
    EXPECT_LT(after - before, frameKilobytes / 2) << "before " << before << " kB, after " << after << " kB";
}

// A frame's packet and its sealed copy, made, written and freed frame after
// frame: after the first frame they reuse the same pages (mapped afresh each
// time, every 4 kB would fault again, every frame).
TEST(FreedMemoryFrames, BlocksThatComeAndGoEveryFrameKeepTheirPages) {
    const std::string said = probe("frames");
    std::istringstream line(said);
    std::string word;
    long faults = -1;
    line >> word >> faults;
    ASSERT_EQ(word, "faults") << said;
    ASSERT_GE(faults, 0) << said;
    // Twenty frames of two blocks of 900 pages each would fault 36,000 times.
    EXPECT_LT(faults, 1000);
}

// The smallest receiver display of the tests, an iMac's own, and one just
// under the size the allocator always maps on its own.
INSTANTIATE_TEST_SUITE_P(Pictures, FreedMemory,
                         ::testing::Values(PictureSize{1280, 800}, PictureSize{2560, 1440}, PictureSize{3840, 2000}),
                         [](const auto& size) {
                             return std::to_string(size.param.width) + "x" + std::to_string(size.param.height);
                         });

}  // namespace
}  // namespace tarnwick

// A window on one of the sessions' streamed virtual displays is a streamed
// window: the screen is named by the display with its rectangle, and the app
// seams publish the displays the sessions stream.
#include <gtest/gtest.h>

#include "app/ServiceSeamsBinding.hpp"
#include "app/StreamedScreens.hpp"
#include "app/TarnApp.hpp"
#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "kit/MotionPolicy.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

using namespace tarnwick;

namespace {

// Distinct IDs, so a result shows which display was matched.
constexpr uint32_t kBuiltIn = 1, kVirtual = 77;

TEST(StreamedScreens, AScreenIsTheDisplayWithItsRectangle) {
    ScriptedDisplayConfiguration displays;
    displays.add(kBuiltIn, DisplayRect{0, 0, 1920, 1080}, true);
    displays.add(kVirtual, DisplayRect{1920, 0, 2560, 1440});
    EXPECT_EQ(displayAtRect(DisplayRect{1920, 0, 2560, 1440}, displays), kVirtual);
    EXPECT_EQ(displayAtRect(DisplayRect{0, 0, 1920, 1080}, displays), kBuiltIn);
    // Shares its origin with the built-in display but not its size: the whole rectangle has to
    // match, not just the corner.
    EXPECT_EQ(displayAtRect(DisplayRect{0, 0, 1280, 800}, displays), std::nullopt);
    displays.add(5, DisplayRect{0, 0, 1920, 1080});  // a mirror of the built-in display
    // Two displays now have this rectangle, so the answer is none rather than the first one found.
    EXPECT_EQ(displayAtRect(DisplayRect{0, 0, 1920, 1080}, displays), std::nullopt);
}

TEST(StreamedScreens, TheSeamsPublishTheStreamedVirtualDisplays) {
    tarnwick::testing::ServiceFixture f;
    // Put in place before the service starts; it supplies the 77 expected in the published set.
    f.setup.sessionHost.neighbours.streaming.virtualDisplayID = [] { return kVirtual; };
    f.start();
    f.pump();
    ServiceSeams seams;
    auto binding = std::make_shared<ServiceSeamsBinding>(seams, f.service, nullptr);
    f.service->addSession(TransportKind::networkLink);
    f.pump();
    auto session = f.service->sessions.get().back();
    // The hook would already answer 77, but a session that isn't streaming adds nothing to the
    // set.
    EXPECT_TRUE(seams.streamedDisplays.get().empty());
    session->link.isStreaming.set(true);
    f.pump();
    EXPECT_EQ(seams.streamedDisplays.get(), std::set<uint32_t>{kVirtual});
    ScriptedDisplayConfiguration displays;
    displays.add(kBuiltIn, DisplayRect{0, 0, 1920, 1080}, true);
    displays.add(kVirtual, DisplayRect{1920, 0, 2560, 1440});
    // Joins both halves: the right-hand rectangle gives 77, which is in the set {77}, so the
    // window counts as streamed. The rectangle at the origin gives 1, which isn't in it.
    EXPECT_TRUE(MotionDecisions::streamedWindow(displayAtRect(DisplayRect{1920, 0, 2560, 1440}, displays),
                                                seams.streamedDisplays.get()));
    EXPECT_FALSE(MotionDecisions::streamedWindow(displayAtRect(DisplayRect{0, 0, 1920, 1080}, displays),
                                                 seams.streamedDisplays.get()));
    session->link.isStreaming.set(false);
    f.pump();
    EXPECT_TRUE(seams.streamedDisplays.get().empty());
    // Released while the service and the seams still exist, then pumped once more so that work
    // still queued runs before they go.
    binding.reset();
    f.pump();
}

}  // namespace

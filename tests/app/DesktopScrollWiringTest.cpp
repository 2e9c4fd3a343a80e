// The desktop's scrolls joined to the picture: each capture's scroll source
// writes the scrolls over its display into the records the pipeline's scroll
// prediction reads (the last scroll event and the scroll ring), stops with
// its handle, and the pipeline's published display time answers the pacer.
#include <gtest/gtest.h>

#include "app/PointerRelaysWiring.hpp"
#include "display/DisplayGeometry.hpp"
#include "input/DesktopScrollSource.hpp"
#include "input/ScrollRecords.hpp"
#include "pipeline/VideoPipelineServices.hpp"
#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "tiles/ScrollPrediction.hpp"

namespace tarnwick {
namespace {

// The one display ID that has bounds in these tests; the lookup answers nullopt for other IDs.
constexpr uint32_t kStreamed = 4;

// Keeps the handler it is started with, so a test plays a scroll by calling onScroll itself. stop
// empties it, which makes an empty onScroll the sign that the source is not running.
class StandInScrolls final : public DesktopScrollSource {
public:
    bool start(std::function<void(const DesktopScroll&)> handler) override {
        onScroll = std::move(handler);
        return true;
    }
    void stop() override { onScroll = nullptr; }
    std::function<void(const DesktopScroll&)> onScroll;
};

struct Wired {
    DisplaySenderSessionHost host;
    std::shared_ptr<StandInScrolls> scrolls = std::make_shared<StandInScrolls>();
    ScrollTimingShared shared = ScrollTimingShared::make();

    Wired() {
        host.standardDefaults = UserDefaults::ephemeral();
        host.neighbours.cursor.displayBounds = [](uint32_t id) -> std::optional<DisplayRect> {
            if (id != kStreamed) return std::nullopt;
            // The streamed display begins at x 1000, so a scroll at 300, 10 lies left of it while
            // one at 1500, 400 falls inside.
            return DisplayRect{1000, 0, 1000, 800};
        };
        PointerRelaysParts parts;
        // Hands the wiring the same object the test holds; a fresh one here would leave the test's
        // onScroll empty.
        parts.scrollSource = [s = scrolls] { return s; };
        wirePointerRelays(host, parts, shared);
    }
};

TEST(DesktopScrollWiring, ScrollsOverTheStreamedDisplayReachTheRecordsThePictureReads) {
    Wired w;
    auto& relays = w.host.neighbours.pointerRelays;
    EXPECT_EQ(relays.lastScrollEvent().uptime, 0);
    // The source runs as long as this handle is held, so it has to stay in a variable while
    // scrolls are expected.
    auto running = relays.startScrollSource(kStreamed);
    ASSERT_TRUE(running);
    ASSERT_TRUE(w.scrolls->onScroll);

    w.scrolls->onScroll(DesktopScroll{{300, 10}, -10, 0});  // this computer's own screen
    EXPECT_EQ(relays.lastScrollEvent().uptime, 0);
    EXPECT_EQ(relays.scrollRing->count(), 0u);

    // Read ahead of the scroll, so the uptime recorded for it can be equal or later but not
    // earlier.
    const double before = uptimeSeconds();
    w.scrolls->onScroll(DesktopScroll{{1500, 400}, -10, 0});
    const auto last = relays.lastScrollEvent();
    EXPECT_GE(last.uptime, before);
    EXPECT_EQ(last.deltaY, -10);
    EXPECT_EQ(relays.scrollRing->count(), 1u);

    running.reset();
    EXPECT_FALSE(w.scrolls->onScroll) << "the source runs on after its capture";
}

TEST(DesktopScrollWiring, TheDisplayTimeThePicturePublishesIsRecentForThePacer) {
    Wired w;
    EXPECT_FALSE(w.shared.displayTime->recent(uptimeNanoseconds()));
    ASSERT_TRUE(w.host.neighbours.pointerRelays.publishDisplayTime);
    // The published number comes back unchanged, though the question below is asked with the
    // present uptime.
    w.host.neighbours.pointerRelays.publishDisplayTime(123'456'789);
    EXPECT_EQ(w.shared.displayTime->recent(uptimeNanoseconds()), std::optional<uint64_t>(123'456'789));
}

}  // namespace
}  // namespace tarnwick

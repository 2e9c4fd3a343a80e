// The watch wiring's session port over the real service and a session's own
// lid override, as the app wires them: an episode's end gives the session the
// input role from before it back as a store of the role, so that a closed
// lid still puts back the role from before it closed.
#include <gtest/gtest.h>

#include "app/TarnApp.hpp"
#include "app/WatchWiring.hpp"
#include "builtin/LidSessionOverride.hpp"
#include "input/watch/WatchInputTap.hpp"
#include "protocol/SessionMessages.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"
#include "tests/builtin/ScriptedLid.hpp"
#include "tests/service/ServiceFixture.hpp"

namespace tarnwick {
namespace {

using R = InputControlRole;
using Coordinator = WatchOnIMacCoordinator;

// A relay tap that could always start and never runs.
struct IdleTap final : WatchInputTap {
    bool start() override { return true; }
    void stop() override {}
    bool canStart() override { return true; }
};

struct WatchRig {
    testing::ServiceFixture f;
    std::shared_ptr<testing::ScriptedLid> lid = std::make_shared<testing::ScriptedLid>();
    ServiceSeams seams;
    std::shared_ptr<WatchWiring> watch;
    std::shared_ptr<DisplaySenderService> service;
    std::shared_ptr<DisplaySenderSession> session;

    WatchRig() {
        auto& host = f.setup.sessionHost;
        host.neighbours.services.handOff.makeLidOverride = [lid = lid](SessionLidActions actions) {
            return std::shared_ptr<SessionLidOverride>(
                LidSessionOverride::make(std::move(actions), lid, nullptr, "session 1", [](const std::string&) {}));
        };
        // This computer's own screen is there beside the iMac's.
        host.neighbours.systemEvents.onlineDisplayIDs = [] { return std::vector<uint32_t>{1}; };
        WatchWiring::Parts parts;
        parts.makeTap = [](std::shared_ptr<WatchInputPolicy>) { return std::make_shared<IdleTap>(); };
        parts.registerHotKey = [](std::function<void()>) { return false; };
        parts.presentCard = [](WatchViewPhase, const std::string&, bool) {};
        watch = WatchWiring::make(host, seams, std::move(parts));
        service = f.start(false);
        service->addSession(TransportKind::networkLink);
        f.pump();
        if (!service->sessions.get().empty()) session = service->sessions.get().back();
    }
    // Streaming in Extend to a receiver that offers watch on iMac, its first picture shown.
    void stream() {
        MonitorDisplayProfile profile;
        profile.watchOnIMac = 1;
        session->receiver.activeProfile = profile;
        session->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
        session->link.isConnected.set(true);
        session->setStreaming(true);
        session->capture.firstPictureAt.set(1.0);
        f.pump();
    }
    // One episode from its start to its end (a start whose first command
    // cannot go out ends at once).
    void episode() {
        const auto id = watch->sessionNamed(session->wiring.id);
        ASSERT_TRUE(id);
        const auto& coordinator = *watch->coordinator();
        const auto before = coordinator.finishCount();
        const auto outcome = watch->coordinator()->begin(*id);
        ASSERT_TRUE(outcome == Coordinator::ToggleOutcome::started || outcome == Coordinator::ToggleOutcome::notStreaming);
        if (coordinator.phase() != Coordinator::Phase::idle)
            watch->coordinator()->finish({Coordinator::FinishReason::Kind::userCancelled});
        ASSERT_EQ(coordinator.finishCount(), before + 1) << "the episode ended";
        f.pump();
    }
    bool lidHolds() { return session->services->handOff().lidOverrideActive(); }
};

// The input went to the iMac only because the lid closed: after an episode
// while the lid is closed, the lid's opening still turns it off again.
TEST(WatchWiring, AnEpisodeWhileTheLidIsClosedLeavesTheRoleTheLidPutsBack) {
    WatchRig rig;
    ASSERT_TRUE(rig.session);
    rig.session->setInputControlRole(R::off);
    rig.stream();
    rig.lid->set(true);
    rig.f.pump();
    ASSERT_TRUE(rig.lidHolds());
    ASSERT_EQ(rig.session->pointer.inputControlRole.get(), R::receiverMaster);

    rig.episode();
    EXPECT_EQ(rig.session->pointer.inputControlRole.get(), R::receiverMaster) << "the role from before the episode";

    rig.lid->set(false);
    rig.f.pump();
    EXPECT_FALSE(rig.lidHolds());
    EXPECT_EQ(rig.session->pointer.inputControlRole.get(), R::off) << "the role from before the lid closed";
}

}  // namespace
}  // namespace tarnwick

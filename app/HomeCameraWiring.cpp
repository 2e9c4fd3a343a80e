/*
 * Gives the home window, on request, the callbacks with which one page shows and drives the camera
 * for one session. The camera wiring and the session are held weakly, so an open page keeps
 * neither alive, and the callbacks lock them at call time and fall back to off, false or doing
 * nothing. The watch tells only that something changed, so the page has to ask for the state
 * again. The seams are captured by reference and must outlive the feed.
 */
#include "app/HomeCameraWiring.hpp"

#include "app/CameraWiring.hpp"
#include "app/TarnApp.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {
namespace {

HomeCameraPageFeed cameraFeed(ServiceSeams& seams, const std::shared_ptr<CameraWiring>& camera,
                              const std::shared_ptr<DisplaySenderSession>& session) {
    std::weak_ptr<CameraWiring> weakCamera = camera;
    std::weak_ptr<DisplaySenderSession> weak = session;
    HomeCameraPageFeed feed;
    // A lost camera wiring reads as off whatever the session says. A lost session still goes
    // through cameraPageState, told that there is no session and no iMac camera state.
    auto state = [weakCamera, weak] {
        auto c = weakCamera.lock();
        auto s = weak.lock();
        if (!c) return CameraPageState::of(CameraPageState::Case::off);
        return cameraPageState(c->controller().activation.get().state, s != nullptr,
                               s ? s->receiver.iMacCameraState.get() : std::nullopt);
    };
    feed.state = state;
    feed.language = [&seams] { return seams.language.get(); };
    feed.extensionInstalled = [weakCamera] {
        auto c = weakCamera.lock();
        return c && c->controller().activation.get().state.state != CameraActivationState::Case::unavailable;
    };
    feed.showOnIMac = [weak] {
        auto s = weak.lock();
        return s && s->canShowOnIMacKind(ShowOnIMacWire::Target::camera);
    };
    feed.switchAction = [weakCamera](bool on) {
        auto c = weakCamera.lock();
        if (!c) return;
        if (on)
            c->controller().activate();
        else
            c->controller().deactivate();
    };
    // The state is worked out again at the press, so the action fits the present state and not the
    // one last drawn. The denied case returns early, so the controller's next step does not run as
    // well.
    feed.errorAction = [weakCamera, weak, state] {
        if (state().kind == CameraPageState::Case::iMacDenied) {
            // The iMac opens its own camera settings; without a session nothing.
            if (auto s = weak.lock()) s->sendShowOnIMac(ShowOnIMacWire::Target::camera);
            return;
        }
        if (auto c = weakCamera.lock()) c->controller().performNextStep();
    };
    feed.refresh = [weakCamera] {
        if (auto c = weakCamera.lock()) c->controller().refresh();
    };
    feed.watch = [&seams, weakCamera, weak](std::function<void()> changed) -> std::shared_ptr<void> {
        auto set = std::make_shared<SubscriptionSet>();
        auto tell = [changed](const auto&) { changed(); };
        set->add(seams.language.subscribe(tell));
        if (auto c = weakCamera.lock()) set->add(c->controller().activation.subscribe(tell));
        if (auto s = weak.lock()) {
            set->add(s->receiver.iMacCameraState.subscribe(tell));
            set->add(s->link.isConnected.subscribe(tell));
        }
        // The deleter owns the set, so dropping the last copy of this pointer clears the
        // subscriptions. The page must keep it for as long as it wants calls.
        return std::shared_ptr<void>(set.get(), [set](void*) { set->clear(); });
    };
    return feed;
}

}  // namespace

void wireHomeCameraPage(ServiceSeams& seams, const std::shared_ptr<CameraWiring>& camera) {
    std::weak_ptr<CameraWiring> weak = camera;
    seams.homeCameraPage = [&seams, weak](HomeSessionId id) -> std::optional<HomeCameraPageFeed> {
        auto c = weak.lock();
        auto session = seams.homeSession ? seams.homeSession(id) : nullptr;
        if (!c || !session) return std::nullopt;
        return cameraFeed(seams, c, session);
    };
}

}  // namespace tarnwick

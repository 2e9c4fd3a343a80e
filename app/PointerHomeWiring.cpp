/*
 * Connects the pointer-home nudge to the windows through a port of closures, and to the delivered
 * notice through one hook. Each nudge closure holds the controller weakly, locks it per call and
 * gives an empty, false or default answer once it is gone. The notice's path posts a request and
 * then shows the main window. What is captured by reference (the seams, the delivery) has to
 * outlive the port and the handle that undoes the wiring.
 */
#include "app/PointerHomeWiring.hpp"

#include "app/NoticeDelivery.hpp"
#include "app/TarnApp.hpp"
#include "input/trackpad/PointerHomeNudgeController.hpp"
#include "ui/home/qt/PointerHomeHelpPort.hpp"
#include "ui/panel/HomeRequests.hpp"

namespace tarnwick {

std::shared_ptr<PointerHomeHelpPort> makePointerHomeHelpPort(const std::shared_ptr<PointerHomeNudgeController>& nudge,
                                                             ServiceSeams& seams) {
    auto port = std::make_shared<PointerHomeHelpPort>();
    std::weak_ptr<PointerHomeNudgeController> weak = nudge;
    port->showingHelp = [weak] {
        auto n = weak.lock();
        return n && n->showingHelp.get();
    };
    port->helpPairs = [weak] {
        auto n = weak.lock();
        return n && n->helpPairs.get();
    };
    port->helpMethod = [weak] {
        auto n = weak.lock();
        return n ? n->helpMethod.get() : PointerHomeNudge::ConnectionMethod::cable;
    };
    port->helpClosed = [weak] {
        if (auto n = weak.lock()) n->showingHelp.setIfChanged(false);
    };
    port->watchHelp = [weak](std::function<void()> changed) {
        auto n = weak.lock();
        if (!n) return Subscription();
        // The three subscriptions live in one set owned by the returned cancel, so cancelling once
        // ends them together.
        auto set = std::make_shared<SubscriptionSet>();
        set->add(n->showingHelp.subscribe([changed](const bool&) { changed(); }));
        set->add(n->helpPairs.subscribe([changed](const bool&) { changed(); }));
        set->add(n->helpMethod.subscribe([changed](const auto&) { changed(); }));
        return Subscription([set] { set->clear(); });
    };
    port->device = [weak](const std::string& sessionID) -> std::optional<PointerHomeNudge::Device> {
        auto n = weak.lock();
        if (!n) return std::nullopt;
        // A local copy, so the iterator stays valid until the device has been copied out.
        const auto devices = n->devices.get();
        auto it = devices.find(sessionID);
        return it == devices.end() ? std::nullopt : std::optional(it->second);
    };
    port->pairs = [weak](const std::string& sessionID) {
        auto n = weak.lock();
        // A missing controller and a session without facts both end as false.
        const auto facts = n ? n->followFacts(sessionID) : std::nullopt;
        return facts && facts->canMove;
    };
    port->openHelp = [weak](const std::string& sessionID) {
        if (auto n = weak.lock()) n->openHelp(sessionID);
    };
    port->openHelpFromNotice = [weak] {
        if (auto n = weak.lock()) n->openHelp(std::nullopt);
    };
    port->notificationSessionID = [weak]() -> std::optional<std::string> {
        auto n = weak.lock();
        return n ? n->notificationSessionID() : std::nullopt;
    };
    port->language = [&seams] { return seams.language.get(); };
    return port;
}

void openPointerHomeFromNotice(const PointerHomeNudgeController& nudge, ServiceSeams& seams) {
    if (seams.homeRequests) seams.homeRequests->post(HomeRequests::PointerHome{nudge.notificationSessionID()});
    if (seams.showMainWindow) seams.showMainWindow();
}

std::shared_ptr<void> wirePointerHome(ServiceSeams& seams, const std::shared_ptr<PointerHomeNudgeController>& nudge,
                                      NoticeDelivery& delivery) {
    if (!nudge) return nullptr;
    seams.pointerHome = makePointerHomeHelpPort(nudge, seams);
    std::weak_ptr<PointerHomeNudgeController> weak = nudge;
    delivery.operations.showHelp = [weak, &seams] {
        if (auto n = weak.lock()) openPointerHomeFromNotice(*n, seams);
    };
    // The pointer is null but the deleter still runs when the last copy is dropped, which undoes
    // the wiring. The handle therefore tests false even when wired, exactly like the early return
    // for a missing nudge: keep it, and don't use it as a success flag.
    return std::shared_ptr<void>(nullptr, [&seams, &delivery](void*) {
        seams.pointerHome = nullptr;
        delivery.operations.showHelp = [] {};  // the nudge is gone: its help no longer opens
    });
}

}  // namespace tarnwick

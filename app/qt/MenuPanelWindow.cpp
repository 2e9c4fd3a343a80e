#include "app/qt/MenuPanelWindow.hpp"

#include <QTimer>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/TarnApp.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/panel/PanelWatchPort.hpp"
#include "ui/panel/qt/MenuPanelView.hpp"

namespace tarnwick {

QWidget* makeMenuPanel(TarnApp& app, std::shared_ptr<UserDefaults> defaults, std::shared_ptr<MotionClock> clock,
                       std::optional<KitAppearance> appearance) {
    auto sources = MotionWindow::desktopSources(std::move(defaults), std::move(clock),
                                                [&app] { return app.service.streamedDisplays.get(); });
    if (appearance) sources.appearance = [appearance] { return appearance; };
    const bool reduceMotion = sources.reduceMotion && sources.reduceMotion();
    auto* view = new MenuPanelView(app.statusController().panelActions(), reduceMotion);
    auto* panel = new MotionWindow(view, std::move(sources));
    panel->setObjectName("panel.window");
    panel->setWindowRole("panel");  // how the desktop tells it apart
    panel->watchStreamedScreens(app.service.streamedDisplays);
    // The notice and the iMac whose setup is unfinished are asked at appear
    // and every fifth tick; the rows at every tick.
    auto notice = std::make_shared<std::optional<PanelPermissionIssue>>();
    auto unfinished = std::make_shared<std::optional<std::string>>();
    auto readNotice = [&app, notice, unfinished] {
        if (app.service.panelPermissionIssue) *notice = app.service.panelPermissionIssue(app.language());
        auto name = app.service.setupUnfinishedName ? app.service.setupUnfinishedName() : std::nullopt;
        if (name && name->empty()) name = LocalizationStore::shared().text("sender.label.receiver", app.language());
        *unfinished = std::move(name);
    };
    // Watching on the iMac: the feature's own port, else one where nothing watches.
    auto watch = app.service.panelWatch ? app.service.panelWatch : std::make_shared<PanelWatchPort>();
    auto refresh = [&app, view, notice, unfinished, watch] {
        PanelContent content;
        content.copy = PanelCopy(app.language());
        content.language = app.language();
        content.watchSwitch = watch->featureSwitch();
        content.watch = watch->watch();
        content.watchTarget = watch->target();
        if (app.service.panelSessions) content.sessions = app.service.panelSessions(app.language());
        content.permissionIssue = *notice;
        content.unfinishedIMac = *unfinished;
        view->setContent(content);
    };
    readNotice();
    refresh();
    // Published tells before it stores: the rows are read again on the main queue's next turn.
    auto rows = std::make_shared<Subscription>(app.service.panelRows.subscribe(
        [view, refresh](const auto&) { QTimer::singleShot(0, view, refresh); }));
    // The rows' cable facts are auto-connect's: read again when one of its values changes.
    auto cable = std::make_shared<Subscription>();
    if (app.service.homeActions.watchAutoConnect)
        *cable = app.service.homeActions.watchAutoConnect([view, refresh] { QTimer::singleShot(0, view, refresh); });
    QObject::connect(view, &QObject::destroyed, [rows, cable] {
        rows->reset();
        cable->reset();
    });
    auto* tick = new QTimer(view);
    tick->setInterval(1000);
    QObject::connect(tick, &QTimer::timeout, view, [refresh, readNotice, ticks = std::make_shared<int>(0)] {
        if (++*ticks % 5 == 0) readNotice();
        refresh();
    });
    tick->start();
    panel->setFixedWidth(MenuPanelView::kWidth);
    panel->resize(MenuPanelView::kWidth, panel->heightForWidth(MenuPanelView::kWidth));
    return panel;
}

}  // namespace tarnwick

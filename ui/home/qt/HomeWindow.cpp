/*
 * Builds a window of two columns, a sidebar beside a toolbar and a page, and keeps it in step with
 * a HomeRoot that holds the selection and the history. Navigation goes to the root, whose changed
 * callback runs refresh(); that reads the sources afresh and updates the sidebar, the heading, the
 * buttons and the page. Session and request changes reach the root a turn late, and not before the
 * first show. showDetail() keeps the standing page where it can and otherwise builds a new one.
 * leaveFrame() draws the fade of a page being left, which ends in another refresh().
 */
#include "ui/home/qt/HomeWindow.hpp"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <chrono>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/KitColor.hpp"
#include "kit/qt/ElidedLabel.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "input/watch/WatchCardModel.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/PlainText.hpp"
#include "kit/qt/ToQString.hpp"
#include "platform/Log.hpp"
#include "ui/home/HomeSidebar.hpp"
#include "ui/home/qt/HomeEmptyState.hpp"
#include "ui/home/qt/HomeFollowsSession.hpp"
#include "ui/home/HomeToolbarHeading.hpp"
#include "ui/home/qt/HomeConnectKey.hpp"
#include "ui/home/qt/HomeConnectionPage.hpp"
#include "ui/home/qt/HomeStatusPage.hpp"
#include "ui/home/qt/ColourProfileSheet.hpp"
#include "ui/home/qt/HomeDetailPages.hpp"
#include "ui/home/qt/HomeSidebarView.hpp"
#include "ui/home/qt/HomeTinted.hpp"

namespace tarnwick {
namespace {

const Log& homeWindowLog() {
    // Made on the first call and kept, so later calls hand out the same logger.
    static const Log log("home");
    return log;
}

// What a session page's frame is made of: the language of its words, whether
// there is a session at all and the warnings above the page.
std::string frameKey(const HomeSessionLine* line, DisplaySenderLanguage language) {
    // showDetail() compares this key with the one stored when the page was built. Equal keys let a
    // page that follows its session stay; a change of language or warning makes a new page.
    std::string key(languageCode(language));
    if (!line) return key + ":alone";
    // Of the cable issues this one alone enters the key. A change between two others leaves the
    // key equal, so the page is not rebuilt for it.
    if (line->issue == CableGuide::Issue::localNetworkDenied) key += ":network";
    if (line->iMacPermissionMissing) key += ":" + std::string(toString(*line->iMacPermissionMissing));
    return key;
}

// Seconds on the monotonic clock, which a change of the system time does not move. showDetail()
// falls back on it when the window has no motion clock.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A column filled in its kit colour, in the appearance of the window it sits in.
QWidget* paintedColumn(const char* objectName, TWColorToken token) {
    auto* column = new HomeTinted<QWidget>;
    column->setObjectName(objectName);
    // Tinting the Window role also turns on background filling, without which the parent would
    // show through. The column has no parent yet, so this first colour is provisional until it is
    // placed.
    column->tint(QPalette::Window, token);
    return column;
}

// A line of the heading: one line, ending in "…" where the toolbar is too narrow for it.
HomeTinted<ElidedLabel>* headingLine(const char* objectName, TWColorToken token, const QFont& font) {
    auto* label = new HomeTinted<ElidedLabel>(font);
    label->setObjectName(objectName);
    label->tint(QPalette::WindowText, token);
    return label;
}

// The result points into the caller's vector: it holds only while that vector lives unchanged, so
// a name needed later must be copied. Null means no session has this id, and callers treat that as
// a place without a session.
const HomeSessionLine* lineFor(const std::vector<HomeSessionLine>& lines, HomeSessionId id) {
    for (const auto& line : lines)
        if (line.id == id) return &line;
    return nullptr;
}

// A kit page: one group of rows under an optional header.
TarnPage* textPage(const QString& objectName, const QString& title, const std::vector<QString>& rows) {
    // The page comes back without a parent, so the caller has to place it in order to have it
    // owned. With no rows it still has its title row.
    auto* page = new TarnPage;
    page->setObjectName(objectName);
    auto* group = new PageGroup;
    bool first = true;
    auto* head = new TarnPageRow(first);
    head->add(new PageLabel(title), 1);
    group->addRow(head);
    first = false;
    for (const auto& text : rows) {
        auto* row = new TarnPageRow(first);
        row->add(makePageValue(text), 1);
        group->addRow(row);
    }
    page->addSection(new PageSection(std::nullopt, std::nullopt, group));
    return page;
}

}  // namespace

// Makes the widgets first and joins the root's callbacks last, since refresh() touches nearly
// everything made here. `root` must not be null, as it is read without a check; the functions in
// `sources` may be empty and are tested before a call.
HomeWindow::HomeWindow(std::unique_ptr<HomeRoot> root, HomeWindowSources sources, QWidget* parent)
    : QWidget(parent),
      root_(std::move(root)),
      sources_(std::move(sources)),
      leaveDriver_(this, [this](double t) { return leaveFrame(t); }) {
    setObjectName("home.root");
    setMinimumSize(900, 620);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    columns_ = new QSplitter(Qt::Horizontal, this);
    columns_->setObjectName("home.columns");
    // Dragging the handle stops at a column's minimum width instead of folding the column away.
    columns_->setChildrenCollapsible(false);
    columns_->setHandleWidth(1);
    outer->addWidget(columns_);

    // ---- the sidebar: its toolbar row, the rows, the links and the garden corner
    auto* sidebar = paintedColumn("home.sidebar", TWColorToken::sidebar);
    sidebar->setMinimumWidth(kSidebarMin);
    sidebar->setMaximumWidth(kSidebarMax);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* sideBar = new QWidget;
    // The same height as the detail toolbar, so that the top rows of both columns end on one line.
    sideBar->setFixedHeight(52);
    side->addWidget(sideBar);
    QWidget* garden = sources_.makeGarden ? sources_.makeGarden() : nullptr;
    sidebar_ = new HomeSidebarView(root_->navigator(), garden);
    // The click changes no widget here. The root takes the selection, and its changed callback
    // brings the sidebar and the page up to date together.
    sidebar_->onSelect = [this](const HomeSelection& selection) { root_->select(selection); };
    sidebar_->onSetUp = [this] { setUp(); };
    sidebar_->onSetupCheck = [this] { root_->openSetupCheck(); };
    sidebar_->onForget = [this](HomeSessionId id) { forgetIMac(id); };
    side->addWidget(sidebar_, 1);
    columns_->addWidget(sidebar);

    // ---- the detail: its toolbar row with the heading, then the page
    auto* detail = paintedColumn("home.detail", TWColorToken::window);
    auto* main = new QVBoxLayout(detail);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    toolbar_ = new QWidget;
    toolbar_->setObjectName("home.toolbar");
    toolbar_->setFixedHeight(52);
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(kHeadingInset, 6, 12, 6);
    bar->setSpacing(2);
    back_ = new QAction(QStringLiteral("\u2039"), this);
    back_->setObjectName("home.back");
    back_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    back_->setShortcutContext(Qt::WindowShortcut);
    forward_ = new QAction(QStringLiteral("\u203A"), this);
    forward_->setObjectName("home.forward");
    forward_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    forward_->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only once its action belongs to a widget. Connecting the arrow buttons does
    // not do that, so without these two calls the keys would be dead.
    addAction(back_);
    addAction(forward_);
    connect(back_, &QAction::triggered, this, [this] { root_->go(HomeHistory::Direction::back); });
    connect(forward_, &QAction::triggered, this, [this] { root_->go(HomeHistory::Direction::forward); });
    // The arrows run the same actions as the menu items, which carry the words.
    auto arrow = [this](QAction* action, const QString& glyph, const char* objectName) {
        auto* button = new QToolButton;
        button->setObjectName(objectName);
        button->setText(glyph);
        button->setFont(kitFont(15));
        button->setFixedSize(26, 24);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
        // Its tooltip and its name for a screen reader are the action's words, not the glyph.
        connect(action, &QAction::changed, button, [button, action] {
            // One signal covers the enabled state and the text, so refresh() need set only the
            // action and the arrow follows.
            button->setEnabled(action->isEnabled());
            button->setToolTip(action->text());
            button->setAccessibleName(action->text());
        });
        return button;
    };
    backButton_ = arrow(back_, QStringLiteral("\u2039"), "home.back.arrow");
    forwardButton_ = arrow(forward_, QStringLiteral("\u203A"), "home.forward.arrow");
    bar->addWidget(backButton_);
    bar->addWidget(forwardButton_);
    auto* heading = new QWidget;
    heading->setObjectName("home.heading");
    // The heading has no mouse handling of its own: presses and double clicks on it are picked up
    // in eventFilter().
    heading->installEventFilter(this);
    heading_ = heading;
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(4, 0, 0, 0);
    headingColumn->setSpacing(0);
    // Both lines name the iMac: outside text, plain.
    title_ = headingLine("home.heading.title", TWColorToken::text1, kitFont(13, KitFonts::Weight::semibold));
    statusRow_ = new QWidget;
    statusRow_->setObjectName("home.heading.statusRow");
    auto* statusLine = new QHBoxLayout(statusRow_);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(4);
    statusDotView_ = new HomeTinted<QLabel>(QStringLiteral("\u25CF"));
    statusDotView_->setObjectName("home.heading.dot");
    statusDotView_->setFont(kitFont(11));
    hideFromReaders(statusDotView_);  // the status line says what its colour shows
    status_ = headingLine("home.heading.status", TWColorToken::text2, kitFont(11));
    statusLine->addWidget(statusDotView_);
    statusLine->addWidget(status_, 1);
    headingColumn->addWidget(title_);
    headingColumn->addWidget(statusRow_);
    bar->addWidget(heading, 1);
    connectKey_ = new HomeConnectKeyView(
        [this](const char* key) { return sources_.text ? qs(sources_.text(key)) : QString(key); });
    connectKey_->onPress = [this](ConnectKeyFace face) { pressConnectKey(face); };
    watchButton_ = new QPushButton;
    watchButton_->setObjectName("home.watch");
    watchButton_->setVisible(false);
    connect(watchButton_, &QPushButton::clicked, this, [this] {
        // Acts on the state refreshWatchButton() last put on the button, not on a fresh reading,
        // so a press means what the person saw. Empty means the button is not on offer.
        if (!watchShown_) return;
        // The command of the phase the button shows; one without an action does nothing.
        const auto& [id, watch] = *watchShown_;
        const WatchCommand command = watchCommand(watch.phase, watch.featureEnabled);
        if (command.action && sources_.watchAction) sources_.watchAction(id, *command.action);
    });
    // The watch state is polled once a second, on top of the reading at each refresh(). Without a
    // watch source there is no timer and the button stays hidden.
    if (sources_.watch) {
        auto* tick = new QTimer(this);
        tick->setInterval(1000);
        connect(tick, &QTimer::timeout, this, [this] { refreshWatchButton(); });
        tick->start();
    }
    bar->addWidget(watchButton_, 0, Qt::AlignVCenter);
    bar->addWidget(connectKey_, 0, Qt::AlignVCenter);
    main->addWidget(toolbar_);
    // The page sits in a frame of its own, so that a leaving page can move up in it.
    pageFrame_ = new QWidget;
    pageFrame_->setObjectName("home.detail.frame");
    // No layout looks after what is inside the frame, so leaveFrame() sizes it by hand. The filter
    // reports each resize; without it the page would keep its old size.
    pageFrame_->installEventFilter(this);
    pages_ = new QStackedWidget;
    pages_->setObjectName("home.detail.pages");
    pageChange_ = new PageChangeView(pages_, pageFrame_);
    pageChange_->setObjectName("home.detail.motion");
    pageFade_ = new QGraphicsOpacityEffect(pageChange_);
    pageFade_->setOpacity(1);
    // Off while the page is opaque, because an enabled effect has the page drawn into a pixmap
    // before it reaches the screen. leaveFrame() turns it on as the opacity falls below 1.
    pageFade_->setEnabled(false);
    pageChange_->setGraphicsEffect(pageFade_);
    main->addWidget(pageFrame_, 1);
    columns_->addWidget(detail);
    // Read as seen: the sidebar, the handle between the columns, then the detail.
    sidebar->stackUnder(detail);
    // Handle 1 lies between the two columns; Qt keeps a hidden one at 0. Both columns must be in
    // the splitter by now, since stackUnder() works only between children of one parent.
    columns_->handle(1)->stackUnder(detail);
    // Width that the window gains goes to column 1, the detail, while the sidebar keeps the width
    // it was given.
    columns_->setStretchFactor(1, 1);
    columns_->setSizes({kSidebarStart, 1000});

    // From here on any change in the root redraws the window, so the widgets have to exist before
    // this line.
    root_->changed = [this] { refresh(); };
    // Changes arrive while publishers tell: each is read on the next turn.
    auto later = [this, alive = std::weak_ptr<bool>(alive_)](void (HomeRoot::*step)()) {
        return [this, alive, step] {
            QTimer::singleShot(0, this, [this, alive, step] {
                // A change that comes before the first show is dropped here; showEvent() calls the
                // root's shown() at that point instead. The weak pointer expires as the destructor
                // starts, so a step still queued then does nothing.
                if (!alive.expired() && shownOnce_) (root_.get()->*step)();
            });
        };
    };
    if (sources_.watchSessions) sessionsWatch_ = sources_.watchSessions(later(&HomeRoot::sessionsChanged));
    // Only an arriving value starts a step. The change back to empty is also published, and would
    // otherwise queue a take with nothing to take.
    pendingWatch_ = root_->navigator().pending.subscribe(
        [f = later(&HomeRoot::takePending)](const std::optional<HomeSelection>& v) {
            if (v) f();
        });
    requestWatch_ = root_->requests().pending.subscribe(
        [f = later(&HomeRoot::takeRequest)](const std::optional<HomeRequests::Request>& v) {
            if (v) f();
        });
    // Fills the window before it is seen. arrived_ is still false, so this first page does not
    // fade, and its context tells it that it may arrive.
    refresh();
}

HomeWindow::~HomeWindow() {
    // Goes first, so that queued steps and a late answer from forgetPairing find the window gone.
    alive_.reset();
    // The root is destroyed only after this body, with the other members. A change it reports
    // until then must not run refresh() on a window being taken down.
    root_->changed = nullptr;
    // What the window noted of live sessions goes with it.
    root_->navigator().lastLive.clear();
    root_->navigator().leftLiveAt.clear();
}

bool HomeWindow::event(QEvent* event) {
    const auto type = event->type();
    // The splitter's handle takes its colour from a style sheet string, which does not follow the
    // palette, so it is worked out again when the window is polished or moved.
    if (type == QEvent::Polish || type == QEvent::ParentChange) applyColours();
    // Placed in its window, the window takes the page's title.
    if (type == QEvent::ParentChange && window() != this) window()->setWindowTitle(windowTitle());
    return QWidget::event(event);
}

// A copy of all that the status page shows. If the key made now equals the one stored with the
// page, a rebuild would bring nothing new. It is empty for other destinations and without a
// session, and an empty key never keeps a page.
std::optional<HomeStatusShown> HomeWindow::statusPageKey(const HomeDestination& shown, const HomeSessionLine* line,
                                                         DisplaySenderLanguage language) const {
    if (shown.kind != HomeDestination::Kind::status || !line) return std::nullopt;
    const auto& actions = sources_.actions;
    // A missing action counts as switched off.
    return HomeStatusShown{*line, language, actions.autoConnectOnCable && actions.autoConnectOnCable()};
}

void HomeWindow::applyColours() {
    // Until the splitter and the heading are made there is nothing to colour. The first refresh()
    // comes back here through showDetail().
    if (!columns_ || !status_) return;
    const QString handle = kitColor(this, TWColorToken::sidebarBorder).name();
    // Setting a style sheet restyles the splitter and all the widgets in it, so it is done only
    // when the colour differs. name() gives the form #rrggbb, which the sheet can take as it is.
    if (handle != handleColour_) {
        handleColour_ = handle;
        columns_->setStyleSheet(QString("QSplitter::handle { background: %1; }").arg(handle));
    }
    // Without a dot the label keeps its last colour and is hidden by the next line.
    if (statusDot_) statusDotView_->tint(QPalette::WindowText, *statusDot_);
    statusDotView_->setVisible(statusDot_.has_value());
    // showDetail() only stores the text; this is where it reaches the label.
    status_->setWholeText(statusText_);
}

void HomeWindow::refreshWatchButton() {
    const HomeDestination destination = root_->destination();
    std::optional<WatchViewModel> watch;
    // Only a page destination belongs to a session whose watch can be asked for. On the other
    // kinds `watch` stays empty and the button goes.
    if (destination.kind == HomeDestination::Kind::page && sources_.watch) watch = sources_.watch(destination.id);
    // Every part must hold: a watch, its feature and the switch. A missing switch source counts as
    // off.
    const bool on = watch && watch->featureEnabled && sources_.watchSwitch && sources_.watchSwitch();
    // Cleared before the early return, so a hidden button leaves no old state behind for its click
    // handler.
    watchShown_.reset();
    watchButton_->setVisible(on);
    if (!on) return;
    watchShown_ = std::pair(destination.id, *watch);
    const WatchCommand command = watchCommand(watch->phase, watch->featureEnabled);
    auto text = [&](const std::string& key) {
        // The command carries only the tail of a key: a tail of "start" would be looked up as
        // "sender.protected_video.start". Without a text source the whole key is shown.
        const std::string full = "sender.protected_video." + key;
        return qs(withWatchName(sources_.text ? sources_.text(full.c_str()) : full, watch->name));
    };
    // The iMac's name comes from the iMac: the title and tooltip show it as plain text.
    setPlainButtonTitle(watchButton_, text(command.titleKey));
    setPlainToolTip(watchButton_, text(command.helpKey));
    watchButton_->setEnabled(command.isEnabled);
}

void HomeWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done at each show because the window around this widget may have changed. Installing the
    // same filter again does not make it run twice, as Qt drops the earlier entry first.
    window()->installEventFilter(this);  // also when this is the window itself
    if (!shownOnce_) {
        // Set before shown(), so a show nested in that call does not run it again. Later shows, as
        // after hiding the window, skip this block.
        shownOnce_ = true;
        root_->shown();
        // Pages fade as they leave only once the window has arrived, and no
        // longer arrive themselves.
        QTimer::singleShot(0, this, [this] { arrived_ = true; });
    }
}

bool HomeWindow::eventFilter(QObject* watched, QEvent* event) {
    // The filter stays on a window this widget has since left; comparing with window() now ignores
    // its events.
    if (watched == window()) {
        // Qt sends these two as a modal dialog starts and stops blocking the window, so the root
        // learns of a sheet without each sheet having to report itself.
        if (event->type() == QEvent::WindowBlocked) root_->setSheetUp(true);
        if (event->type() == QEvent::WindowUnblocked) root_->setSheetUp(false);
    }
    // Draws at the present time rather than just filling the frame, so that a resize in the middle
    // of a fade keeps its offset and opacity.
    if (watched == pageFrame_ && event->type() == QEvent::Resize) leaveFrame(leaveDriver_.now());
    // The heading stands in for the title bar: dragging it moves the window,
    // a double click does what the desktop's title bars do.
    if (watched == heading_ && event->type() == QEvent::MouseButtonPress) {
        // There is no window handle before the native window exists, and then there is nothing to
        // move.
        if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
    }
    if (watched == heading_ && event->type() == QEvent::MouseButtonDblClick) {
        QWidget* top = window();
        // With no source the setting is empty, and homeTitlebarAction() settles what a double
        // click does.
        const auto setting = sources_.titlebarDoubleClick ? sources_.titlebarDoubleClick() : std::nullopt;
        switch (homeTitlebarAction(setting)) {
            case HomeTitlebarAction::minimize: top->showMinimized(); break;
            case HomeTitlebarAction::none: break;
            case HomeTitlebarAction::toggleMaximize: top->isMaximized() ? top->showNormal() : top->showMaximized(); break;
        }
    }
    // The base returns false, so the events looked at here still reach the widgets they were meant
    // for.
    return QWidget::eventFilter(watched, event);
}

// Returns at once: open() does not wait, and `onChoose` runs later if at all, so it must not refer
// to locals of the caller.
void HomeWindow::openColourProfileSheet(std::function<void(const InstalledColourProfile&)> onChoose) {
    ColourProfileSheet::Sources sheet;
    if (sources_.language) sheet.language = sources_.language();
    sheet.onChoose = std::move(onChoose);
    auto* dialog = new ColourProfileSheet(std::move(sheet), window());
    // Nothing here keeps the pointer, so the sheet deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void HomeWindow::refresh() {
    // Read once and handed to both halves, so the sidebar and the detail cannot show two different
    // states of the same sessions.
    const auto lines = sources_.lines ? sources_.lines() : std::vector<HomeSessionLine>{};
    rebuildSidebar(lines);
    showDetail(lines);
    const auto actions = root_->historyActions();
    // The arrow buttons are not touched here; they follow through the action's changed signal.
    back_->setEnabled(actions.canGoBack);
    forward_->setEnabled(actions.canGoForward);
}

// Collects the sidebar's content from scratch on each refresh and hands it over whole, so no row
// has to be patched when a session changes.
void HomeWindow::rebuildSidebar(const std::vector<HomeSessionLine>& lines) {
    auto text = [this](const char* key) { return sources_.text ? qs(sources_.text(key)) : QString(key); };
    const DisplaySenderLanguage language = sources_.language ? sources_.language() : DisplaySenderLanguage::english;
    const auto sessions = root_->sessions();
    HomeSidebarFacts facts;
    facts.thisMacHeader = text("sender.home.this_mac_label");
    facts.iMacsHeader = text("sender.home.imacs");
    facts.thisMacTitle = qs(sources_.computerName ? sources_.computerName() : std::string());
    facts.thisMacSummary = qs(thisMacSummary(sessions, language));
    facts.selection = root_->currentSelection();
    facts.setUpTitle = text("sender.home.set_up_imac");
    // Without a receiver the groups and the setup link stay empty, even if `lines` has entries.
    if (anyHomeReceiver(sessions)) {
        for (const auto& line : lines) {
            HomeSidebarGroup::Facts group;
            // A tone of none goes in as an empty option rather than as a tone of its own.
            group.label = {IconSource{TarnGlyph::display},
                           qs(line.name),
                           qs(sidebarSessionDetail(line.summary, line.cable, language)),
                           false,
                           false,
                           line.summary.tone == HomeStatusTone::none ? std::nullopt
                                                                     : std::optional(line.summary.tone),
                           true};
            group.liveOrProblem = line.liveOrProblem;
            group.selection = facts.selection;
            // The titles run parallel to kHomePages: entry i names page i. A page added to that
            // list needs a slot in pageTitles too.
            for (size_t i = 0; i < kHomePages.size(); ++i) group.pageTitles[i] = text(titleKey(kHomePages[i]).c_str());
            group.toggleName = text("sender.home.toggle_pages");
            group.forgetTitle = text("sender.button.remove_session");
            facts.groups.emplace_back(line.id, std::move(group));
        }
        // The check follows the first streaming iMac, else the first.
        size_t attention = 0;
        if (const auto subject = setupCheckSubject(sessions)) attention = root_->attentionChecks(subject->key).size();
        facts.setupLink = qs(setupCheckSummary(attention > 0, language));
    }
    facts.gardenCaption = qs(sources_.gardenStage ? sources_.gardenStage() : std::string());
    sidebar_->update(facts);
}

// Updates the heading and buttons for the destination at once, then settles the page: a following
// page or an unchanged status page stays, a fading page is left alone, and otherwise a new page
// replaces the old.
void HomeWindow::showDetail(const std::vector<HomeSessionLine>& lines) {
    const HomeDestination destination = root_->destination();
    // ---- the heading
    HomeHeadingContext context;
    context.thisMacTitle = sources_.thisMacTitle ? sources_.thisMacTitle() : std::string();
    context.overallStatus = sources_.overallStatus ? sources_.overallStatus() : std::string();
    if (sources_.language) context.language = sources_.language();
    const HomeToolbarHeading heading = makeHomeToolbarHeading(destination, lines, context);
    title_->setWholeText(qs(heading.title));
    // The window's title names the page, as the heading does.
    setPlainWindowTitle(window(), qs(homeWindowTitle(destination, heading, context.language)));
    const QString status = qs(heading.status.value_or(std::string()));
    // What the heading says, as the person reads it, each time it changes.
    if (status != statusText_ && !status.isEmpty()) homeWindowLog().info("[home] the heading reads {}", status.toStdString());
    statusText_ = status;
    statusDot_.reset();
    // Any dot other than ok, amber or bad takes the quiet text colour. With no dot, statusDot_
    // stays empty from the reset above and applyColours() hides the view.
    if (heading.dot)
        statusDot_ = *heading.dot == HomeDot::ok      ? TWColorToken::dotOK
                     : *heading.dot == HomeDot::amber ? TWColorToken::dotAmber
                     : *heading.dot == HomeDot::bad   ? TWColorToken::dotRed
                                                      : TWColorToken::text3;
    statusRow_->setVisible(heading.status.has_value());
    applyColours();
    // Hiding the arrows leaves the two actions and their shortcuts in force; refresh() enables or
    // disables those by the history.
    backButton_->setVisible(heading.arrows);
    forwardButton_->setVisible(heading.arrows);
    // ---- the connect key, bound to what it shows now
    keyDestination_ = destination;
    // A destination without a session gives a null line here, and the face is chosen from the
    // destination alone.
    connectKey_->setFace(connectKeyFace(destination, lineFor(lines, destination.id), nullptr));
    refreshWatchButton();
    // ---- the page; one being left stays while it fades
    MotionClock* clock = MotionWindow::clockOf(this);
    // Without a motion clock the time is 0 and mayAnimate is false, so the page changes at once.
    const double now = clock ? clock->now() : 0;
    const bool mayAnimate = clock && arrived_ && MotionWindow::contextOf(this).mode() == TWKitMotionMode::full;
    // `shown` can lag behind `destination`: during a fade it is still the page being left, though
    // the heading and the connect key already speak of the new one. The code below must therefore
    // go by `shown`.
    const HomeDestination shown = leave_.evaluate(destination, mayAnimate, now);
    const DisplaySenderLanguage language = sources_.language ? sources_.language() : DisplaySenderLanguage::english;
    std::vector<HomeLiveness> liveness;
    for (const auto& line : lines) liveness.push_back({line.id, line.phase == PanelPhase::streaming});
    // The time goes in as seconds: a motion clock at 2500 is passed as 2.5, the unit
    // steadySeconds() gives.
    const bool arrivedFromLive =
        homeArrivedFromLive(shown, liveness, root_->navigator(), clock ? clock->now() / 1000 : steadySeconds());
    const std::optional<HomeStatusShown> statusKey = statusPageKey(shown, lineFor(lines, shown.id), language);
    // Needs all of these: a page that follows its session, no fade, the same destination and the
    // same frame key. If the language or a warning has changed the key differs, and the page is
    // built again with its frame.
    if (following_ && !leave_.fading(now) && shown_ == shown &&
        followingFrame_ == frameKey(lineFor(lines, shown.id), language)) {
        following_->sessionChanged();  // the page stays and reads its session again
    } else if (statusKey && shown_ == shown && statusKey == statusShown_ && !leave_.fading(now)) {
        // The status page stays while what it shows holds: its confirmation and its motion go on.
    } else if (!(leave_.fading(now) && shown_ == shown)) {
        // A page of another key rises in with the kit's page change.
        if (shown_ && homePageKey(*shown_) != homePageKey(shown)) pageChange_->keyChanged();
        // Built before the old page is taken out. makePage() also resets following_, so by the
        // time the old page goes that pointer no longer refers to it.
        QWidget* page = makePage(shown, lines, arrivedFromLive);
        statusShown_ = statusKey;
        // removeWidget() neither deletes a page nor takes it from its parent, so both are done by
        // hand below.
        while (pages_->count() > 0) {
            QWidget* old = pages_->widget(0);
            pages_->removeWidget(old);
            // Out of the window now; gone once the event that may run in it is over.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        // The stack is empty by now, so the added page becomes the current one by itself.
        pages_->addWidget(page);
        shown_ = shown;
    }
    // Runs on each refresh, fade or not, because it also gives the page area its place and size
    // and brings the opacity back to 1.
    leaveFrame(now);
    if (leave_.fadeEnd()) leaveDriver_.run();
}

// Draws the fade as it stands at time `t` and returns whether it still runs, which is what
// leaveDriver_ needs to know. Resizes and refreshes call it too and ignore the answer.
bool HomeWindow::leaveFrame(double t) {
    // A time that is not finite counts as no fade: full opacity and no offset, so the page stands
    // in place.
    const double opacity = std::isfinite(t) ? leave_.opacity(t) : 1;
    const double offset = std::isfinite(t) ? leave_.offset(t) : 0;
    pageFade_->setEnabled(opacity < 1);
    pageFade_->setOpacity(opacity);
    // Rounds to whole pixels, so an offset of -7.6 puts the page at y = -8. The size stays that of
    // the frame; the page moves but does not shrink.
    pageChange_->setGeometry(0, int(std::lround(offset)), pageFrame_->width(), pageFrame_->height());
    // Tests for at or past the end because frames seldom land on it: with an end at 400, a frame
    // at 416 must finish the fade too. The refresh is queued because it calls this method itself
    // and would nest.
    if (const auto end = leave_.fadeEnd(); end && t >= *end) {
        // The fade is over: the page in force comes on the next turn.
        QTimer::singleShot(0, this, [this] { refresh(); });
        return false;
    }
    return leave_.fading(t);
}

// The callbacks hold a bare `this`, so a page must not call them once the window is gone.
HomePageContext HomeWindow::pageContext() {
    HomePageContext context;
    // Without a text source the key stands in for its own words, so a label is never left blank
    // for want of one.
    context.text = [this](const char* key) { return sources_.text ? qs(sources_.text(key)) : QString(key); };
    if (sources_.language) context.language = sources_.language();
    context.actions = sources_.actions;
    context.addIMac = [this] { addIMac(); };
    context.forget = [this](HomeSessionId id) { forgetIMac(id); };
    context.headerAction = [this](HomeSessionId id, HomeHeaderButton button, std::optional<CableGuide::Issue> issue,
                                  std::function<void(const QString&)> say) {
        headerAction(id, button, issue, std::move(say));
    };
    // A page built once the window has arrived (a rebuild for a session change) stands in place.
    context.arrives = !arrived_;
    return context;
}

void HomeWindow::addIMac() {
    const auto& actions = sources_.actions;
    const auto added = actions.addSession ? actions.addSession() : std::nullopt;
    // Covers both a missing action and one that added nothing; selection and guide are then left
    // as they were.
    if (!added) return;
    // Comes before the guide, so the window already stands on the new iMac when the guide opens.
    root_->select(HomeSelection::session(added->id));
    if (actions.openGuide) actions.openGuide(added->pairingKey);
}

void HomeWindow::setUp() {
    // Either adds an iMac directly or posts a FirstRun request to the same requests whose pending
    // value the constructor subscribes to.
    if (homeSetUpRow(root_->sessions()) == HomeSetUpRow::addIMac) addIMac();
    else root_->requests().post(HomeRequests::FirstRun{});
}

void HomeWindow::forgetIMac(HomeSessionId id) {
    const auto& actions = sources_.actions;
    // The forgotten iMac's pages go with it: the window shows what is left.
    auto leave = [this, id] {
        // Drops the selection only if it still belongs to the forgotten iMac, since the person may
        // have moved on before the answer came. A thisMac selection is left alone whatever its id
        // holds.
        if (const auto selection = root_->currentSelection();
            selection && selection->kind != HomeSelection::Kind::thisMac && selection->id == id)
            root_->select(std::nullopt);
    };
    // The plain route has no answer to wait for, so the selection goes right away and no failure
    // can be told.
    if (!actions.forgetPairing) {
        if (actions.forget) actions.forget(id);
        leave();
        return;
    }
    // A pairing the keyring kept stays trusted: the person hears of it.
    const auto lines = sources_.lines ? sources_.lines() : std::vector<HomeSessionLine>{};
    const HomeSessionLine* line = lineFor(lines, id);
    // Copied now, because `line` points into a local list and the session may be gone from the
    // sources when the answer arrives.
    const std::string name = line ? line->name : std::string("iMac");
    actions.forgetPairing(id, [this, name, leave, alive = std::weak_ptr<bool>(alive_)](bool removed) {
        if (alive.expired()) return;
        // Leaves the iMac's pages whether or not the pairing was removed; a failure adds the alert
        // on top.
        leave();
        if (removed) return;
        const DisplaySenderLanguage language = sources_.language ? sources_.language() : DisplaySenderLanguage::english;
        auto* alert = new QMessageBox(window());
        alert->setObjectName("home.forgetFailed");
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // The name in this text comes from the iMac. Left to itself the box would guess the format
        // and could read markup in the name.
        alert->setTextFormat(Qt::PlainText);
        alert->setIcon(QMessageBox::Warning);
        alert->setText(QString::fromStdString(
            LocalizationStore::shared().text("sender.home.forget_failed", language, {{"name", name}})));
        alert->open();
    });
}

void HomeWindow::pressConnectKey(ConnectKeyFace face) {
    // The destination the key was last drawn for, so a press acts on the iMac the person saw even
    // if the root has since moved on.
    const HomeDestination destination = keyDestination_;
    switch (connectKeyPress(face)) {
        case ConnectKeyPress::nothing: return;
        case ConnectKeyPress::stop:
            if (sources_.actions.stop) sources_.actions.stop(destination.id);
            return;
        case ConnectKeyPress::connect:
            // The page the key was pressed on is the one the iMac opens on.
            if (destination.kind == HomeDestination::Kind::page)
                root_->navigator().setPage(destination.id, destination.page);
            // Sent as connectAgain whichever face led here. The page is noted first, so it is in
            // place when the session starts.
            if (sources_.actions.sessionAction) sources_.actions.sessionAction(destination.id, HomeCableAction::connectAgain);
            return;
    }
}

void HomeWindow::runSetupCheck(HomeSessionId id) {
    // Asked for before the page opens, so that the connection page starts from the newest facts
    // the source can give.
    if (sources_.actions.refreshForSetupCheck) sources_.actions.refreshForSetupCheck();
    root_->navigator().open(HomePage::connection, id);
}

void HomeWindow::headerAction(HomeSessionId id, HomeHeaderButton button, std::optional<CableGuide::Issue> issue,
                              std::function<void(const QString& note)> say) {
    const auto& actions = sources_.actions;
    // Without an issue any button leads to the setup check. The return also guards the switch
    // below, which reads `*issue`.
    if (button == HomeHeaderButton::setupCheck || !issue) return runSetupCheck(id);
    switch (const HomeCableAction action = homeCableAction(*issue)) {
        case HomeCableAction::networkSettings:
            // Where the desktop has no network settings to open, the header says how to bring the bridge up.
            if (!actions.openNetworkSettings) return;
            // The answer may come late, so the note is looked up now and the callback keeps no
            // pointer to the window. Success says an empty text, failure the note.
            actions.openNetworkSettings([say = std::move(say), note = sources_.text ? qs(sources_.text("sender.home.network_no_settings")) : QString()](bool opened) {
                if (say) say(opened ? QString() : note);
            });
            return;
        case HomeCableAction::privacySettings:
            if (actions.openSettings) actions.openSettings(HomeSettingsPanel::privacy);
            return;
        case HomeCableAction::connectAgain:
        case HomeCableAction::openVPN:
            // Both actions go on unchanged; telling a reconnect from a VPN is left to the session
            // action.
            if (actions.sessionAction) actions.sessionAction(id, action);
            return;
        case HomeCableAction::setupCheck: return runSetupCheck(id);
    }
}

QWidget* HomeWindow::makeEmptyState(const HomePageContext& context) {
    // The fuller empty page needs cable help to offer; without that source the plain one stands
    // in.
    if (!sources_.openCableHelp) return makeHomeEmptyPage(context);
    HomeEmptyStateFeed feed;
    feed.openCableHelp = sources_.openCableHelp;
    feed.looking = sources_.lookForIMacs;
    // Turns null when the window is destroyed, so a press on "set up" after that does nothing.
    QPointer<HomeWindow> self(this);
    feed.setUp = [self] {
        if (self) self->root_->requests().post(HomeRequests::FirstRun{});
    };
    return new HomeEmptyState(std::move(feed), context.text, context.arrives);
}

// Returns a page without a parent, which showDetail() puts in the stack. It also sets following_
// and followingFrame_, so it must be called only for a page that will really be shown.
QWidget* HomeWindow::makePage(const HomeDestination& destination, const std::vector<HomeSessionLine>& lines,
                             bool arrivedFromLive) {
    auto text = [this](const char* key) { return sources_.text ? qs(sources_.text(key)) : QString(key); };
    const HomeSessionLine* line = lineFor(lines, destination.id);
    const HomePageContext context = pageContext();
    // Forgets the page that is about to go. Only follow() sets the pointer again, so pages made
    // without it are not kept by the first test in showDetail().
    following_ = nullptr;
    // A page that follows its session itself stays while the frame around it holds.
    auto follow = [&](QWidget* subject) {
        // The cast gives null for a page that does not follow its session; such a page is then
        // built anew at the next refresh.
        following_ = dynamic_cast<HomeFollowsSession*>(subject);
        followingFrame_ = frameKey(line, context.language);
        return subject;
    };
    // Registers the bare page with follow() first and then wraps it in the session frame, so
    // following_ refers to the page and not to the frame around it.
    auto following = [&](QWidget* subject) { return makeHomeSessionPage(context, line, follow(subject), destination.page); };
    switch (destination.kind) {
        case HomeDestination::Kind::empty: return makeEmptyState(context);
        case HomeDestination::Kind::thisMac:
            return makeThisMacPage(context, qs(sources_.thisMacTitle ? sources_.thisMacTitle() : std::string()),
                                   qs(sources_.overallStatus ? sources_.overallStatus() : std::string()));
        case HomeDestination::Kind::status:
            return line ? makeHomeIMacStatusPage(context, *line, nullptr, arrivedFromLive)
                        : makeHomeStatusPage(context, line);
        // A source that is missing or returns null falls through to the titled page at the end of
        // the case. The drive page gets the session frame only while a permission is missing; the
        // other pages made here go in through following().
        case HomeDestination::Kind::page: {
            // The drive page stands without a session too: off, its buttons idle.
            if (destination.page == HomePage::drive && sources_.makeDrivePage)
                if (QWidget* drive = sources_.makeDrivePage(destination.id))
                    return line && line->iMacPermissionMissing ? following(drive) : follow(drive);
            if (destination.page == HomePage::camera && line && sources_.makeCameraPage)
                if (QWidget* camera = sources_.makeCameraPage(line->id)) return following(camera);
            if (destination.page == HomePage::keyboard && line && sources_.makeKeyboardPage)
                if (QWidget* keyboard = sources_.makeKeyboardPage(line->id)) return following(keyboard);
            if (destination.page == HomePage::display && line && sources_.makeDisplayPage) {
                QPointer<HomeWindow> self(this);
                // Handed to the display page, which may call it much later, hence the guarded
                // pointer. The page gets only the path of the chosen profile.
                auto sheet = [self](std::function<void(const std::filesystem::path&)> chosen) {
                    if (self)
                        self->openColourProfileSheet([chosen](const InstalledColourProfile& profile) {
                            if (chosen) chosen(profile.url);
                        });
                };
                if (QWidget* display = sources_.makeDisplayPage(line->id, arrivedFromLive, sheet)) return following(display);
            }
            if (destination.page == HomePage::sound && line && sources_.makeSoundPage)
                if (QWidget* sound = sources_.makeSoundPage(line->id)) return following(sound);
            if (destination.page == HomePage::connection && line && sources_.connectionFeed)
                if (auto feed = sources_.connectionFeed(line->id))
                    return following(new HomeConnectionPageView(context, std::move(*feed), std::nullopt));
            // Each page is a titled place until its own content comes.
            std::vector<QString> rows;
            // Without a session the page has its title and no status row.
            if (line) rows.push_back(qs(line->statusLine));
            QWidget* subject = textPage(QString("home.page.%1").arg(QString::fromUtf8(rawValue(destination.page).data(),
                                                                                     rawValue(destination.page).size())),
                                        text(titleKey(destination.page).c_str()), rows);
            // Not passed through follow(), so this page is rebuilt at each refresh outside a fade
            // and its status row stays current that way.
            return makeHomeSessionPage(context, line, subject, destination.page);
        }
    }
    // Each case above returns, so only a kind outside them gets here; it is given the empty page
    // rather than none.
    return makeHomeEmptyPage(context);
}

}  // namespace tarnwick

#include "ui/panel/qt/MenuPanelView.hpp"
#include "ui/panel/qt/MenuPanelViewPill.hpp"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLocale>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/KitColor.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/ToQString.hpp"
#include "kit/qt/WatchCard.hpp"
#include "platform/Log.hpp"
#include "ui/panel/qt/PanelDeviceRow.hpp"
#include "ui/panel/qt/PanelDot.hpp"
#include "ui/panel/qt/PanelGlyphTile.hpp"
#include "ui/panel/qt/PanelLiveControls.hpp"
#include "ui/panel/qt/PanelPlainButton.hpp"
#include "ui/panel/qt/PanelPrimaryButton.hpp"
#include "ui/panel/qt/PanelRoundToggle.hpp"

namespace tarnwick {
namespace {

const Log& panelViewLog() {
    static const Log log("panel");
    return log;
}


// The panel's background: a solid colour, light or dark (no glass here).
QColor backgroundColor(bool dark) { return dark ? QColor(40, 38, 36) : QColor(246, 244, 240); }

// A section's height and fade at a moment of its unfold.
void applySectionReveal(QWidget* section, const PanelRevealPlan& plan, const PanelRevealClock& clock) {
    const double height = panelRevealHeight(plan, clock);
    if (height >= 1) section->setMaximumHeight(QWIDGETSIZE_MAX);
    else section->setMaximumHeight(static_cast<int>(panelFractionHeight(section->sizeHint().height(), height)));
    setPanelFade(section, panelRevealOpacity(plan, clock));
}

void clearLayout(QVBoxLayout* column) {
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace

// The card's frame: a rounded group-coloured box with a hairline edge.
class PanelCardFrame : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (!property("panelFramed").toBool()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        p.setPen(QPen(kitColor(this, TWColorToken::separator), 0.5));
        p.setBrush(kitColor(this, TWColorToken::group));
        p.drawRoundedRect(box, 8, 8);
    }
};

MenuPanelView::MenuPanelView(PanelActions actions, bool reduceMotion, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), reduceMotion_(reduceMotion),
      wallClock_([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }) {
    setObjectName("panel.view");
    setFixedWidth(kWidth);
    now_ = wallClock_();
    auto* outer = outer_ = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(2, 2, 2, 0);
    header->setSpacing(8);
    // The app's own icon, where the app has one.
    if (const QIcon icon = QApplication::windowIcon(); !icon.isNull()) {
        auto* mark = new QLabel;
        mark->setObjectName("panel.icon");
        mark->setTextFormat(Qt::PlainText);
        mark->setPixmap(icon.pixmap(20, 20));
        mark->setFixedSize(20, 20);
        mark->setAccessibleName({});
        header->addWidget(mark);
    }
    title_ = panelLabel({}, 13, KitFonts::Weight::bold, false);
    title_->setObjectName("panel.title");
    header->addWidget(title_);
    header->addStretch(1);
    pill_ = new SpokenGroup;  // read once, as one text: the status it says
    pill_->setObjectName("panel.pill");
    headerDot_ = new PanelDot(true);
    headerDot_->setObjectName("panel.pill.dot");
    pillLine_ = new PanelPillLayout(headerDot_, pill_);
    // The status text comes with the first content.
    header->addWidget(pill_);
    outer->addLayout(header);

    card_ = new PanelCardFrame;
    card_->setObjectName("panel.card");
    card_->setProperty("panelFramed", true);
    cardColumn_ = new QVBoxLayout(card_);
    cardColumn_->setContentsMargins(12, 12, 12, 12);
    cardColumn_->setSpacing(8);
    outer->addWidget(card_);
    // The watch card takes the whole body while it shows.
    watchCard_ = new WatchCard([this] { pressWatchCard(); });
    watchCard_->setVisible(false);
    outer->addWidget(watchCard_);

    // The session section: the body's one row, the controls unfolded under
    // it and the watch button, with no room between them.
    section_ = new QWidget;
    section_->setObjectName("panel.section");
    sectionColumn_ = new QVBoxLayout(section_);
    sectionColumn_->setContentsMargins(0, 0, 0, 0);
    sectionColumn_->setSpacing(0);
    controls_ = new PanelLiveControls(actions_);
    controls_->setVisible(false);
    sectionColumn_->addWidget(controls_);
    // Watching on the iMac: a plain button, 8 below what is above it.
    watchRoom_ = new QWidget;
    watchRoom_->setObjectName("panel.watch");
    auto* watchLine = new QVBoxLayout(watchRoom_);
    watchLine->setContentsMargins(0, 8, 0, 0);
    watchButton_ = new PanelPlainButton({});
    watchButton_->setObjectName("panel.watch.button");
    connect(watchButton_, &QAbstractButton::clicked, this, [this] {
        if (watchTarget_ && actions_.watchOnIMac) actions_.watchOnIMac(*watchTarget_);
    });
    watchLine->addWidget(watchButton_, 0, Qt::AlignLeft);
    watchRoom_->setVisible(false);
    sectionColumn_->addWidget(watchRoom_);
    outer->addWidget(section_);

    // The divider is painted by the panel in the separator colour: the widget only holds its place.
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setObjectName("panel.divider");
    outer->addWidget(divider);
    auto* menu = new QWidget;
    menu->setObjectName("panel.menu");
    menuColumn_ = new QVBoxLayout(menu);
    menuColumn_->setContentsMargins(0, 0, 0, 0);
    menuColumn_->setSpacing(0);
    outer->addWidget(menu);

    // The problem card's clock: moves the panel's now while a problem card shows.
    problemTicker_ = new QTimer(this);
    problemTicker_->setInterval(static_cast<int>(kPanelProblemTickSeconds * 1000));
    connect(problemTicker_, &QTimer::timeout, this, [this] { problemTick(); });
}

MenuPanelView::~MenuPanelView() = default;

PanelRowPhase MenuPanelView::rowPhase(const PanelSessionID& id) const {
    return row_ && rowID_ == id ? row_->phase() : PanelRowPhase::ready;
}

void MenuPanelView::setWallClock(std::function<double()> now) {
    wallClock_ = std::move(now);
    now_ = wallClock_();
}

void MenuPanelView::problemTick() {
    now_ = wallClock_();
    if (hasContent_) rebuild();
}

void MenuPanelView::setRevealFrame(std::optional<PanelRevealFrame> frame) {
    revealFrame_ = frame;
    if (hasContent_) rebuild();
}

void MenuPanelView::setDiscFrame(std::optional<PanelDiscFrame> frame) {
    discFrame_ = frame;
    if (row_) row_->disc()->setStillFrame(frame);
    controls_->setDiscFrame(frame);
}

void MenuPanelView::setContent(const PanelContent& content) {
    if (hasContent_) {
        const auto starting = sessionsStartingToLeave(content_.sessions, content.sessions);
        if (!starting.empty()) {
            leaving_.insert(starting.begin(), starting.end());
            // Each memory removes only its own ids.
            const int ms = static_cast<int>(panelLeavingSeconds(reduceMotion_) * 1000 + 0.5);
            QTimer::singleShot(ms, this, [this, starting] {
                for (const auto& id : starting) leaving_.erase(id);
                rebuild();
            });
        }
    }
    content_ = content;
    hasContent_ = true;
    rebuild();
}

// The panel is as tall as its content at its width, wrapped lines included;
// the window around it (when there is one) holds exactly the panel.
void MenuPanelView::resizeToContent() {
    auto heightAt = [](const QWidget* widget, int width) {
        const int height = widget->heightForWidth(width);
        return height >= 0 ? height : widget->sizeHint().height();
    };
    QWidget* top = window();
    if (top == this) return resize(kWidth, heightAt(this, kWidth));
    // The window is the panel's width (its layout adds no margins).
    top->resize(kWidth, heightAt(top, kWidth));
}

// Its content's height changes after a build too (as it is first shown, as a
// text swaps): the window follows.
bool MenuPanelView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) resizeToContent();
    return handled;
}

void MenuPanelView::rebuild() {
    const auto permission = content_.permissionIssue
                                ? std::optional<TarnPermission>(content_.permissionIssue->permission)
                                : std::nullopt;
    body_ = choosePanelBody(content_.sessions, permission);
    const bool watching = showsWatchCard(content_.watchSwitch, content_.watch, content_.watchTarget);
    PanelHeaderStatus status = watching ? panelWatchStatus(*content_.watch, content_.language)
                                        : panelHeaderStatus(body_, content_.copy);
    // What the header's pill says, as the person reads it, each time it changes.
    if (status.text != status_.text && !status.text.empty()) panelViewLog().info("[panel] the header reads {}", status.text);
    status_ = std::move(status);
    title_->setText(qs(content_.copy.appName));
    setPanelTextColor(title_, kitColor(this, TWColorToken::text1));
    pill_->setVisible(!status_.text.empty());
    if (!pillText_) {
        // The first status shows at once; a changed one swaps in with the kit's text motion.
        pillText_ = new TextSwapView(qs(status_.text), kitFont(11.5, KitFonts::Weight::medium),
                                     KitColorRef{TWColorToken::text2});
        pillText_->setObjectName("panel.pill.text");
        // The app's name stays whole; a status longer than the room left
        // beside it breaks onto more lines, kept to the trailing edge.
        pillText_->setWraps(true);
        pillText_->setAlignment(Qt::AlignRight);
        pillLine_->setText(pillText_);
    }
    pillText_->setText(qs(status_.text));
    pillText_->setAccessibleName(qs(status_.text));
    headerDot_->setTone(status_.tone);
    pill_->setAccessibleName(qs(status_.text));
    showWatchCard(watching);
    if (!watching) showCard();
    showRows();
    showLiveControls();
    showSection();
    showMenu();
    resizeToContent();
}

std::function<void()> MenuPanelView::cardAction(const PanelCard& card) const {
    const PanelSessionID id = body_.session ? body_.session->id : PanelSessionID();
    const PanelActions& a = actions_;
    switch (card.action) {
        case PanelCard::Action::addIMac: return a.addIMac;
        case PanelCard::Action::openPermission:
            return [&a, permission = card.permission.value_or(TarnPermission::screenRecording)] {
                if (a.openPermissionSettings) a.openPermissionSettings(permission);
            };
        case PanelCard::Action::setExtend:
            return [&a, id] {
                if (a.setArrangement) a.setArrangement(id, PanelArrangement::extend);
            };
        case PanelCard::Action::connect:
            return [&a, id] {
                if (a.connect) a.connect(id);
            };
        case PanelCard::Action::runSetupCheck:
            return [&a, id] {
                if (a.runSetupCheck) a.runSetupCheck(id);
            };
        case PanelCard::Action::disconnect:
            return [&a, id] {
                if (a.disconnect) a.disconnect(id);
            };
        case PanelCard::Action::none: break;
    }
    return nullptr;
}

// The card of the situation: its glyph, title, detail and one action. It
// unfolds when a situation comes and folds away showing its last words when
// it goes.
void MenuPanelView::showCard() {
    PanelCardFacts facts;
    facts.sessions = content_.sessions;
    facts.permissionIssue = content_.permissionIssue;
    facts.now = now_;
    facts.shortTime = [](double at) {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(at * 1000));
        return QLocale().toString(date.time(), QLocale::ShortFormat).toStdString();
    };
    const std::optional<PanelCard> card = panelCard(body_, content_.copy, facts);
    // The asking and locked cards sit under the body's row; a folding card stays where it was.
    if (card) {
        const bool under = panelBodyRow(body_).has_value();
        const int cardAt = outer_->indexOf(card_), sectionAt = outer_->indexOf(section_);
        if (cardAt != (under ? sectionAt + 1 : sectionAt - 1)) {
            outer_->removeWidget(card_);
            outer_->insertWidget(outer_->indexOf(section_) + (under ? 1 : 0), card_);
            readInLayoutOrder(this);
        }
    }
    if (body_.kind == PanelBody::Kind::problem) {
        if (!problemTicker_->isActive()) problemTicker_->start();
    } else {
        problemTicker_->stop();
    }
    const bool hasCard = card.has_value();
    std::string key;
    if (card) {
        key = card->title + "\x1f" + card->detail + "\x1f" + card->more.value_or("") + "\x1f" + card->button + "\x1f" +
              (card->buttonEnabled ? "e" : "d") + (card->glyph ? rawValue(*card->glyph) : "") +
              (isPanelDark(this) ? "d" : "l");
    }
    const std::optional<std::string> value = hasCard ? std::optional<std::string>(key) : std::nullopt;
    MotionClock* clock = MotionWindow::clockOf(this);
    const double now = clock ? clock->now() : 0;
    const TWKitMotionMode mode = clock ? MotionWindow::contextOf(this).mode() : TWKitMotionMode::still;
    if (!cardUnfold_) {
        cardUnfold_.emplace(kPanelPlainPlan, value);  // first shown: open, still
    } else {
        const bool had = cardHasValue_;
        cardUnfold_->setValue(value, now, mode);
        if (had != hasCard && clock) cardFrames_ = clock->frames([this](double at) { return applyCardReveal(at); });
    }
    cardHasValue_ = hasCard;
    if (!hasCard) {
        applyCardReveal(now);
        return;
    }
    card_->setVisible(true);
    applyCardReveal(now);
    // Actions are set afresh: the body's session may be another with the same words.
    if (key == cardKey_) {
        if (defaultButton_) {
            defaultButton_->disconnect();
            connect(defaultButton_, &QAbstractButton::clicked, this, [action = cardAction(*card)] {
                if (action) action();
            });
        }
        return;
    }
    // What the card says, as the person reads it, each time it changes: its
    // title, its detail and its button.
    std::string reading = card->title + " — " + card->detail;
    if (!card->button.empty()) reading += " [" + card->button + "]";
    if (cardReading_ != reading) panelViewLog().info("[panel] the card reads {}", reading);
    cardReading_ = std::move(reading);
    cardKey_ = key;
    fillCard(*card);
}

void MenuPanelView::fillCard(const PanelCard& card) {
    clearLayout(cardColumn_);
    defaultButton_ = nullptr;
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    if (card.showsTile && card.glyph) top->addWidget(new PanelGlyphTile(*card.glyph), 0, Qt::AlignVCenter);
    // The title may be a long error from the system: it wraps, inside a word where it must.
    auto* t = new KitText(qs(card.title), kitFont(13, KitFonts::Weight::semibold), TWColorToken::text1);
    t->setObjectName("panel.card.title");
    t->setWrap(true);
    top->addWidget(t, 1);
    auto* heading = new QWidget;
    heading->setLayout(top);
    cardColumn_->addWidget(heading);
    // 12-point lines, wrapped lines 16 points apart.
    const QFont lineFont = kitFont(12);
    auto addLine = [this, lineFont](const std::string& text, const char* name) {
        auto* l = new KitText(qs(text), lineFont, TWColorToken::text2);
        l->setObjectName(name);
        l->setWrap(true);
        // A line as the text's layout sets it: ascent plus descent, no leading.
        l->setLineSpacing(panelLineSpacing(0, l->lineHeight(), 0));
        cardColumn_->addWidget(l);
    };
    addLine(card.detail, "panel.card.line");
    if (card.more) addLine(*card.more, "panel.card.more");
    if (!card.button.empty()) {
        auto* button = new PanelPrimaryButton(qs(card.button));
        button->setObjectName("panel.card.button");
        button->setEnabled(card.buttonEnabled);
        connect(button, &QAbstractButton::clicked, this, [action = cardAction(card)] {
            if (action) action();
        });
        cardColumn_->addWidget(button);
        defaultButton_ = button;
        button->setProperty("panelDefault", card.defaultButton);
    }
}

// The watch card fills the body: where watching on the iMac has come and the
// one command of the moment; the situation's card is put away meanwhile and
// unfolds afresh after.
void MenuPanelView::showWatchCard(bool watching) {
    watchCard_->setVisible(watching);
    if (!watching) return;
    watchCard_->setContent(content_.watch->card);
    problemTicker_->stop();
    cardFrames_.reset();
    cardUnfold_.reset();
    cardHasValue_ = false;
    card_->setVisible(false);
    clearLayout(cardColumn_);
    cardKey_.clear();
    defaultButton_ = nullptr;
}

// The card's button gives the phase's action to the session watching works with.
void MenuPanelView::pressWatchCard() {
    if (!showsWatchCard(content_.watchSwitch, content_.watch, content_.watchTarget)) return;
    if (content_.watch->action && actions_.watchAction) actions_.watchAction(*content_.watchTarget, *content_.watch->action);
}

void MenuPanelView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && defaultButton_ &&
        defaultButton_->property("panelDefault").toBool() && defaultButton_->isEnabled() && card_->isVisible()) {
        defaultButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool MenuPanelView::applyCardReveal(double now) {
    if (!cardUnfold_) return false;
    cardUnfold_->advance(now);
    if (!cardUnfold_->shown()) {
        card_->setVisible(false);
        clearLayout(cardColumn_);
        cardKey_.clear();
        defaultButton_ = nullptr;
        return false;
    }
    const PanelRevealClock clock = cardUnfold_->clockAt(now, revealFrame_);
    card_->setVisible(true);
    applySectionReveal(card_, cardUnfold_->plan(), clock);
    resizeToContent();
    const bool moving = clock.elapsed() < std::max(cardUnfold_->plan().leave.milliseconds,
                                                   std::max(cardUnfold_->plan().arriveTotalMilliseconds, 240));
    return moving;
}

// The body's one session row (none beside the watch card), updated in place
// while it stays the same session's.
void MenuPanelView::showRows() {
    const bool watching = showsWatchCard(content_.watchSwitch, content_.watch, content_.watchTarget);
    const std::optional<PanelBodyRow> shown = watching ? std::nullopt : panelBodyRow(body_);
    if (row_ && (!shown || rowID_ != shown->session.id)) {
        delete row_;
        row_ = nullptr;
    }
    if (!shown) return;
    if (!row_) {
        row_ = new PanelDeviceRow;
        row_->setObjectName("panel.row");
        row_->disc()->setStillFrame(discFrame_);
        rowID_ = shown->session.id;
        sectionColumn_->insertWidget(0, row_);
        readInLayoutOrder(section_);  // the row is read first, as it stands first
    }
    const PanelSessionID id = shown->session.id;
    row_->show(shown->session, panelRowPhase(shown->session.phase, leaving_.count(id) > 0), content_.copy, shown->plain);
    row_->setAction([this, id] {
        switch (panelRowClick(rowPhase(id))) {
            case PanelRowClick::connect:
                if (actions_.connect) actions_.connect(id);
                break;
            case PanelRowClick::disconnect:
                if (actions_.disconnect) actions_.disconnect(id);
                break;
            case PanelRowClick::nothing: break;
        }
    });
}

// The controls unfold under the live session's row and fold away, still
// showing it, when it stops being live.
void MenuPanelView::showLiveControls() {
    const bool live = body_.kind == PanelBody::Kind::live && body_.session &&
                      !showsWatchCard(content_.watchSwitch, content_.watch, content_.watchTarget);
    const std::optional<PanelSession> value = live ? body_.session : std::nullopt;
    MotionClock* clock = MotionWindow::clockOf(this);
    const double now = clock ? clock->now() : 0;
    const TWKitMotionMode mode = clock ? MotionWindow::contextOf(this).mode() : TWKitMotionMode::still;
    if (!liveUnfold_) {
        liveUnfold_.emplace(kPanelSectionPlan, value);
    } else {
        const bool before = liveHas_;
        liveUnfold_->setValue(value, now, mode);
        if (before != live && clock) liveFrames_ = clock->frames([this](double at) { return applyLiveReveal(at); });
    }
    liveHas_ = live;
    applyLiveReveal(now);
    // Watching on the iMac is offered under the live session it works with, while it is ready.
    const bool offerWatch = live && content_.watchSwitch && content_.watch && content_.watch->featureEnabled &&
                            content_.watch->phase == PanelWatchPhase::ready && content_.watchTarget == body_.session->id;
    watchButton_->setText(qs(content_.copy.watchOnIMac));
    watchRoom_->setVisible(offerWatch);
    watchTarget_ = offerWatch ? content_.watchTarget : std::nullopt;
}

bool MenuPanelView::applyLiveReveal(double now) {
    if (!liveUnfold_) return false;
    liveUnfold_->advance(now);
    // The retained session while folding: the controls stay under the section's row.
    const std::optional<PanelSession>& shown = liveUnfold_->shown();
    if (!shown) {
        controls_->setVisible(false);
        showSection();
        resizeToContent();
        return false;
    }
    controls_->show(*shown, content_.copy);
    const PanelRevealClock clock = liveUnfold_->clockAt(now, revealFrame_);
    controls_->setVisible(true);
    controls_->reveal(clock);
    applySectionReveal(controls_, liveUnfold_->plan(), clock);
    showSection();
    resizeToContent();
    const PanelRevealPlan& plan = liveUnfold_->plan();
    return clock.elapsed() < std::max({static_cast<double>(plan.leave.milliseconds),
                                       static_cast<double>(plan.arriveTotalMilliseconds), 240.0});
}

// The section takes no room in the body while it holds nothing.
void MenuPanelView::showSection() {
    const bool watching = showsWatchCard(content_.watchSwitch, content_.watch, content_.watchTarget);
    section_->setVisible(!watching && (row_ || controls_->isVisibleTo(section_) || watchRoom_->isVisibleTo(section_)));
}

void MenuPanelView::showMenu() {
    const PanelCopy& copy = content_.copy;
    const std::string finish =
        content_.unfinishedIMac ? fillPlaceholders(copy.finishSetup, {{"name", *content_.unfinishedIMac}}) : "";
    bool drive = false;
    for (const auto& s : content_.sessions) drive = drive || s.driveInFinder || s.driveFilesOpen;
    const std::string key = finish + "\x1f" + (drive ? "1" : "0") + copy.openApp + copy.quit + copy.openDrive +
                            (isPanelDark(this) ? "d" : "l");
    if (key == menuKey_) return;
    menuKey_ = key;
    clearLayout(menuColumn_);
    menuColumn_->addSpacing(4);
    if (content_.unfinishedIMac) menuColumn_->addWidget(panelMenuRow(finish, {}, actions_.finishSetup, "panel.menu.finish"));
    if (drive) menuColumn_->addWidget(panelMenuRow(copy.openDrive, {}, actions_.openDrive, "panel.menu.drive"));
    menuColumn_->addWidget(panelMenuRow(copy.openApp, {}, actions_.openApp, "panel.menu.open"));
    menuColumn_->addWidget(panelMenuRow(copy.quit, QStringLiteral("Ctrl+Q"), actions_.quit, "panel.menu.quit"));
}

void MenuPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), backgroundColor(isPanelDark(this)));
    QColor line = kitColor(this, TWColorToken::separator);
    if (auto* divider = findChild<QWidget*>("panel.divider")) p.fillRect(divider->geometry().adjusted(4, 0, -4, 0), line);
}

}  // namespace tarnwick

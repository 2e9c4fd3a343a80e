#include "ui/panel/qt/MenuPanelView.hpp"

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
#include "ui/panel/qt/PanelDot.hpp"
#include "ui/panel/qt/PanelGlyphTile.hpp"
#include "ui/panel/qt/PanelLiveControls.hpp"
#include "ui/panel/qt/PanelPrimaryButton.hpp"
#include "ui/panel/qt/PanelRoundToggle.hpp"

namespace tarnwick {
namespace {

// The panel's background: a solid colour, light or dark (no glass here).
QColor backgroundColor(bool dark) { return dark ? QColor(40, 38, 36) : QColor(246, 244, 240); }

bool isDark(const QWidget* widget) { return isDarkAppearance(MotionWindow::contextOf(widget).appearance); }

// Names come from the iMac: every label shows plain text, in the kit's
// type at the panel's sizes (points as the rest of the app draws them).
QLabel* plainLabel(const QString& text, double points, KitFonts::Weight weight, bool wraps = true,
                   QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    label->setFont(kitFont(points, weight));
    return label;
}

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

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

// A flat row that runs its action on a click; the menu rows turn accent
// under the pointer.
class PanelClickRow : public QWidget {
public:
    explicit PanelClickRow(std::function<void()> action, QWidget* parent = nullptr)
        : QWidget(parent), action_(std::move(action)) {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    void click() {
        if (action_) action_();
    }
    // A menu row: its title and shortcut, recoloured while hovered.
    void setMenuTexts(QLabel* title, QLabel* shortcut) {
        title_ = title;
        shortcut_ = shortcut;
        recolour();
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
    }
    void enterEvent(QEnterEvent*) override {
        recolour();
        update();
    }
    void leaveEvent(QEvent*) override {
        recolour();
        update();
    }
    // Coloured in its window's appearance once it is in one.
    void showEvent(QShowEvent*) override { recolour(); }
    void paintEvent(QPaintEvent*) override {
        if (!title_ || !underMouse()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kitColor(this, TWColorToken::accent));
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }

private:
    void recolour() {
        const bool hover = underMouse();
        if (title_) setTextColor(title_, kitColor(this, hover ? TWColorToken::onAccent : TWColorToken::text1));
        if (shortcut_) {
            QColor keys = kitColor(this, hover ? TWColorToken::onAccent : TWColorToken::text3);
            if (hover) keys.setAlphaF(keys.alphaF() * 0.7);
            setTextColor(shortcut_, keys);
        }
    }

    std::function<void()> action_;
    QLabel* title_ = nullptr;
    QLabel* shortcut_ = nullptr;
};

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

namespace {

// A menu row: its title and, where it has one, its shortcut.
PanelClickRow* menuRow(const std::string& title, const QString& shortcut,
                       std::function<void()> action, const QString& name) {
    auto* row = new PanelClickRow(std::move(action));
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 3, 8, 3);
    auto* text = plainLabel(qs(title), 13, KitFonts::Weight::regular);
    line->addWidget(text, 1);
    QLabel* keys = nullptr;
    if (!shortcut.isEmpty()) {
        keys = plainLabel(shortcut, 13, KitFonts::Weight::regular, false);
        line->addWidget(keys);
    }
    row->setMenuTexts(text, keys);
    return row;
}

}  // namespace

// One session: its disc, its name and its line, a spinner while it
// connects; a click connects or disconnects by the row's phase.
class PanelDeviceRow : public PanelClickRow {
public:
    PanelDeviceRow() : PanelClickRow(nullptr) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(10);
        disc_ = new PanelDisc(TarnGlyph::display, 16, kPanelRowDiscPlan, false);
        disc_->setFixedSize(28, 28);
        line->addWidget(disc_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        name_ = plainLabel({}, 13, KitFonts::Weight::semibold, false);
        name_->setObjectName("panel.row.name");
        // The status line swaps in with the kit's text motion, in red for a problem.
        line_ = new TextSwapView({}, kitFont(11), TWColorToken::text2);
        line_->setObjectName("panel.row.line");
        texts->addWidget(name_);
        texts->addWidget(line_);
        line->addLayout(texts, 1);
        spinner_ = new PanelSpinner;
        spinner_->setObjectName("panel.row.spinner");
        line->addWidget(spinner_, 0, Qt::AlignVCenter);
    }

    void show(const PanelSession& session, PanelRowPhase phase, const PanelCopy& copy, bool plain) {
        phase_ = phase;
        name_->setText(qs(session.name));
        setTextColor(name_, kitColor(this, TWColorToken::text1));
        const std::string status = panelRowStatusLine(session, phase, copy);
        const KitColorRef lineColour = phase == PanelRowPhase::problem ? TWColorToken::bad : TWColorToken::text2;
        if (shown_) line_->setText(qs(status), lineColour);
        else line_->setTextAtOnce(qs(status), lineColour);
        const bool busy = phase == PanelRowPhase::connecting || phase == PanelRowPhase::live;
        disc_->setOn(!plain && busy && !session.iMacAsking, shown_);
        // Into or out of connecting the row's content moves: the spinner fades in or out.
        const bool connecting = phase == PanelRowPhase::connecting;
        spinner_->setPresent(connecting, shown_ ? panelRowAnimation(connecting, MotionWindow::contextOf(this).streamedWindow)
                                                : std::nullopt);
        shown_ = true;
        setAccessibleName(qs(session.name + ", " + status));
        setAccessibleDescription(qs(busy ? copy.disconnect : copy.connect));
        setToolTip({});
    }
    PanelRowPhase phase() const { return phase_; }
    PanelDisc* disc() const { return disc_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(kitColor(this, TWColorToken::group));
        p.drawRoundedRect(box, 10, 10);
        QColor label = kitColor(this, TWColorToken::text1);
        if (underMouse()) {
            label.setAlphaF(0.04);
            p.setBrush(label);
            p.drawRoundedRect(box, 10, 10);
        }
        label.setAlphaF(isDark(this) ? 0.08 : 0.09);
        p.setPen(QPen(label, 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 10, 10);
    }

private:
    PanelDisc* disc_ = nullptr;
    QLabel* name_ = nullptr;
    TextSwapView* line_ = nullptr;
    PanelSpinner* spinner_ = nullptr;
    bool shown_ = false;
    PanelRowPhase phase_ = PanelRowPhase::ready;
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
    title_ = plainLabel({}, 13, KitFonts::Weight::bold, false);
    title_->setObjectName("panel.title");
    header->addWidget(title_);
    header->addStretch(1);
    pill_ = new QWidget;
    pill_->setObjectName("panel.pill");
    auto* pillLine = new QHBoxLayout(pill_);
    pillLine->setContentsMargins(0, 0, 0, 0);
    pillLine->setSpacing(5);
    headerDot_ = new PanelDot(true);
    headerDot_->setObjectName("panel.pill.dot");
    pillLine->addWidget(headerDot_);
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

    auto* rows = new QWidget;
    rows->setObjectName("panel.rows");
    rowsColumn_ = new QVBoxLayout(rows);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(4);
    outer->addWidget(rows);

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
    const auto it = rows_.find(id);
    return it == rows_.end() ? PanelRowPhase::ready : it->second->phase();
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
    for (auto& [id, row] : rows_) row->disc()->setStillFrame(frame);
    if (controls_) controls_->setDiscFrame(frame);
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
    status_ = watching ? panelWatchStatus(*content_.watch, content_.language)
                       : panelHeaderStatus(body_.kind, content_.copy);
    title_->setText(qs(content_.copy.appName));
    setTextColor(title_, kitColor(this, TWColorToken::text1));
    pill_->setVisible(!status_.text.empty());
    if (!pillText_) {
        // The first status shows at once; a changed one swaps in with the kit's text motion.
        pillText_ = new TextSwapView(qs(status_.text), kitFont(11.5, KitFonts::Weight::medium),
                                     KitColorRef{TWColorToken::text2});
        pillText_->setObjectName("panel.pill.text");
        pill_->layout()->addWidget(pillText_);
    }
    pillText_->setText(qs(status_.text));
    // The pill's words are never cut: the title gives way first.
    pillText_->setMinimumWidth(pillText_->sizeHint().width());
    pillText_->setAccessibleName(qs(status_.text));
    headerDot_->setTone(status_.tone);
    pill_->setAccessibleName(qs(status_.text));
    if (watching) showWatchCard(status_);
    else showCard();
    showRows();
    showLiveControls();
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
    // The locked and asking cards sit under the session's row; a folding card stays where it was.
    if (card) {
        QWidget* rows = rowsColumn_->parentWidget();
        const bool under = card->showsRow;
        const int cardAt = outer_->indexOf(card_), rowsAt = outer_->indexOf(rows);
        if (cardAt != (under ? rowsAt + 1 : rowsAt - 1)) {
            outer_->removeWidget(card_);
            outer_->insertWidget(outer_->indexOf(rows) + (under ? 1 : 0), card_);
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
              (isDark(this) ? "d" : "l");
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
    auto* t = plainLabel(qs(card.title), 13, KitFonts::Weight::semibold);
    t->setObjectName("panel.card.title");
    setTextColor(t, kitColor(this, TWColorToken::text1));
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

// The watch card fills the body: where watching on the iMac has come.
void MenuPanelView::showWatchCard(const PanelHeaderStatus& status) {
    problemTicker_->stop();
    PanelCard card;
    card.title = content_.watch && !content_.watch->name.empty() ? content_.watch->name : status.text;
    card.detail = status.text;
    card.glyph = TarnGlyph::display;
    const std::string key = "watch\x1f" + card.title + "\x1f" + card.detail + (isDark(this) ? "d" : "l");
    card_->setVisible(true);
    card_->setMaximumHeight(QWIDGETSIZE_MAX);
    card_->setGraphicsEffect(nullptr);
    cardUnfold_.reset();
    cardHasValue_ = true;
    if (key == cardKey_) return;
    cardKey_ = key;
    fillCard(card);
    if (auto* t = card_->findChild<QLabel*>("panel.card.title")) t->setObjectName("panel.watch.title");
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

void MenuPanelView::showRows() {
    std::set<PanelSessionID> present;
    int index = 0;
    const bool plainRows = body_.kind == PanelBody::Kind::imacLocked;
    for (const auto& session : content_.sessions) {
        present.insert(session.id);
        auto it = rows_.find(session.id);
        if (it == rows_.end()) {
            auto* row = new PanelDeviceRow;
            row->setObjectName("panel.row");
            row->disc()->setStillFrame(discFrame_);
            it = rows_.emplace(session.id, row).first;
        }
        PanelDeviceRow* row = it->second;
        rowsColumn_->insertWidget(index++, row);
        const PanelRowPhase phase = panelRowPhase(session.phase, leaving_.count(session.id) > 0);
        const bool plain = plainRows && body_.session && body_.session->id == session.id;
        row->show(session, phase, content_.copy, plain);
        const PanelSessionID id = session.id;
        row->setAction([this, id] {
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
        row->setVisible(true);
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        delete it->second;
        it = rows_.erase(it);
    }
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
    if (!controls_) {
        controls_ = new PanelLiveControls(actions_);
        controls_->setVisible(false);
        controls_->setDiscFrame(discFrame_);
    }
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
    if (offerWatch && !watchButton_) {
        watchButton_ = menuRow(content_.copy.watchOnIMac, {}, nullptr, "panel.watch.button");
    }
    if (watchButton_) {
        watchButton_->setVisible(offerWatch);
        if (offerWatch) {
            rowsColumn_->removeWidget(watchButton_);
            rowsColumn_->insertWidget(rowsColumn_->indexOf(controls_) + 1, watchButton_);
            watchButton_->setAction([this, id = *content_.watchTarget] {
                if (actions_.watchOnIMac) actions_.watchOnIMac(id);
            });
        }
    }
}

bool MenuPanelView::applyLiveReveal(double now) {
    if (!liveUnfold_ || !controls_) return false;
    liveUnfold_->advance(now);
    const std::optional<PanelSession>& shown = liveUnfold_->shown();
    if (!shown) {
        controls_->setVisible(false);
        resizeToContent();
        return false;
    }
    // Under its session's row (still the shown one while folding).
    const auto row = rows_.find(shown->id);
    const int current = rowsColumn_->indexOf(controls_);
    QLayoutItem* above = current > 0 ? rowsColumn_->itemAt(current - 1) : nullptr;
    const bool placed = current >= 0 && (row == rows_.end() || (above && above->widget() == row->second));
    if (!placed) {
        if (current >= 0) rowsColumn_->removeWidget(controls_);
        const int at = row == rows_.end() ? rowsColumn_->count() : rowsColumn_->indexOf(row->second) + 1;
        rowsColumn_->insertWidget(at, controls_);
    }
    controls_->show(*shown, content_.copy);
    const PanelRevealClock clock = liveUnfold_->clockAt(now, revealFrame_);
    controls_->setVisible(true);
    controls_->reveal(clock);
    applySectionReveal(controls_, liveUnfold_->plan(), clock);
    resizeToContent();
    const PanelRevealPlan& plan = liveUnfold_->plan();
    return clock.elapsed() < std::max({static_cast<double>(plan.leave.milliseconds),
                                       static_cast<double>(plan.arriveTotalMilliseconds), 240.0});
}

void MenuPanelView::showMenu() {
    const PanelCopy& copy = content_.copy;
    const std::string finish =
        content_.unfinishedIMac ? fillPlaceholders(copy.finishSetup, {{"name", *content_.unfinishedIMac}}) : "";
    bool drive = false;
    for (const auto& s : content_.sessions) drive = drive || s.driveInFinder || s.driveFilesOpen;
    const std::string key = finish + "\x1f" + (drive ? "1" : "0") + copy.openApp + copy.quit + copy.openDrive +
                            (isDark(this) ? "d" : "l");
    if (key == menuKey_) return;
    menuKey_ = key;
    clearLayout(menuColumn_);
    menuColumn_->addSpacing(4);
    if (content_.unfinishedIMac) menuColumn_->addWidget(menuRow(finish, {}, actions_.finishSetup, "panel.menu.finish"));
    if (drive) menuColumn_->addWidget(menuRow(copy.openDrive, {}, actions_.openDrive, "panel.menu.drive"));
    menuColumn_->addWidget(menuRow(copy.openApp, {}, actions_.openApp, "panel.menu.open"));
    menuColumn_->addWidget(menuRow(copy.quit, QStringLiteral("Ctrl+Q"), actions_.quit, "panel.menu.quit"));
}

void MenuPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), backgroundColor(isDark(this)));
    QColor line = kitColor(this, TWColorToken::separator);
    if (auto* divider = findChild<QWidget*>("panel.divider")) p.fillRect(divider->geometry().adjusted(4, 0, -4, 0), line);
}

}  // namespace tarnwick

#include "ui/panel/qt/MenuPanelView.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The panel's background: a solid colour, light or dark (no glass here).
QColor backgroundColor(bool dark) { return dark ? QColor(40, 38, 36) : QColor(246, 244, 240); }

bool isDark(const QWidget* widget) { return isDarkAppearance(MotionWindow::contextOf(widget).appearance); }

QColor token(const QWidget* widget, TWColorToken name) {
    return toQColor(TWColor::resolve(name, MotionWindow::contextOf(widget).appearance));
}

QColor toneColor(const QWidget* widget, PanelStatusTone tone) {
    switch (tone) {
        case PanelStatusTone::live: return token(widget, TWColorToken::ok);
        case PanelStatusTone::wait: return token(widget, TWColorToken::amber);
        case PanelStatusTone::bad: return token(widget, TWColorToken::bad);
        case PanelStatusTone::neutral: break;
    }
    return token(widget, TWColorToken::text3);
}

// Names come from the iMac: every label shows plain text.
QLabel* plainLabel(const QString& text, double points, QFont::Weight weight, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void clearLayout(QVBoxLayout* column) {
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// A round dot in a tone; a hollow ring for the neutral tone.
class PanelDot : public QWidget {
public:
    explicit PanelDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(8, 8); }
    void setTone(PanelStatusTone tone) {
        tone_ = tone;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = toneColor(this, tone_);
        if (tone_ == PanelStatusTone::neutral) {
            p.setPen(QPen(color, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QRectF(rect()));
        }
    }

private:
    PanelStatusTone tone_ = PanelStatusTone::neutral;
};

// A flat row with hover feedback that runs its action on a click.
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

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void paintEvent(QPaintEvent*) override {
        if (!underMouse()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor hover = token(this, TWColorToken::text1);
        hover.setAlphaF(0.07);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    std::function<void()> action_;
};

// A menu row in the colours of `panel`'s appearance.
PanelClickRow* menuRow(const QWidget* panel, const std::string& title, const QString& shortcut,
                       std::function<void()> action, const QString& name) {
    auto* row = new PanelClickRow(std::move(action));
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    auto* text = plainLabel(qs(title), 13, QFont::Normal);
    setTextColor(text, token(panel, TWColorToken::text1));
    line->addWidget(text, 1);
    if (!shortcut.isEmpty()) {
        auto* keys = plainLabel(shortcut, 12, QFont::Normal);
        setTextColor(keys, token(panel, TWColorToken::text3));
        line->addWidget(keys);
    }
    return row;
}

}  // namespace

// One session: its dot, its name and its line; a click connects or
// disconnects by the row's phase.
class PanelDeviceRow : public PanelClickRow {
public:
    PanelDeviceRow() : PanelClickRow(nullptr) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(8);
        dot_ = new PanelDot;
        line->addWidget(dot_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        name_ = plainLabel({}, 13, QFont::DemiBold);
        name_->setObjectName("panel.row.name");
        line_ = plainLabel({}, 11.5, QFont::Normal);
        line_->setObjectName("panel.row.line");
        texts->addWidget(name_);
        texts->addWidget(line_);
        line->addLayout(texts, 1);
    }

    void show(const PanelSession& session, PanelRowPhase phase, const PanelCopy& copy) {
        phase_ = phase;
        name_->setText(qs(session.name));
        setTextColor(name_, token(this, TWColorToken::text1));
        setTextColor(line_, token(this, TWColorToken::text2));
        std::string text;
        PanelStatusTone tone = PanelStatusTone::neutral;
        switch (phase) {
            case PanelRowPhase::live:
                text = fillPlaceholders(copy.liveLine, {{"summary", session.subtitle}});
                if (text.empty() || text == copy.liveLine) text = session.subtitle;
                tone = PanelStatusTone::live;
                break;
            case PanelRowPhase::connecting:
                text = session.subtitle.empty() ? copy.connecting : session.subtitle;
                tone = PanelStatusTone::wait;
                break;
            case PanelRowPhase::problem:
                text = session.subtitle;
                tone = PanelStatusTone::bad;
                break;
            case PanelRowPhase::leaving: text = copy.disconnecting; break;
            case PanelRowPhase::ready: text = copy.clickToConnect; break;
        }
        line_->setText(qs(text));
        dot_->setTone(tone);
        setToolTip({});
    }
    PanelRowPhase phase() const { return phase_; }

private:
    PanelDot* dot_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* line_ = nullptr;
    PanelRowPhase phase_ = PanelRowPhase::ready;
};

MenuPanelView::MenuPanelView(PanelActions actions, bool reduceMotion, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), reduceMotion_(reduceMotion) {
    setObjectName("panel.view");
    setFixedWidth(kWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(2, 2, 2, 0);
    header->setSpacing(8);
    title_ = plainLabel({}, 13, QFont::Bold);
    title_->setObjectName("panel.title");
    header->addWidget(title_);
    header->addStretch(1);
    pill_ = new QWidget;
    pill_->setObjectName("panel.pill");
    auto* pillLine = new QHBoxLayout(pill_);
    pillLine->setContentsMargins(0, 0, 0, 0);
    pillLine->setSpacing(5);
    pillLine->addWidget(new PanelDot);
    pillText_ = plainLabel({}, 11.5, QFont::Medium);
    pillText_->setObjectName("panel.pill.text");
    pillText_->setWordWrap(false);
    pillLine->addWidget(pillText_);
    header->addWidget(pill_);
    outer->addLayout(header);

    card_ = new QWidget;
    card_->setObjectName("panel.card");
    cardColumn_ = new QVBoxLayout(card_);
    cardColumn_->setContentsMargins(4, 4, 4, 4);
    cardColumn_->setSpacing(6);
    outer->addWidget(card_);

    auto* rows = new QWidget;
    rows->setObjectName("panel.rows");
    rowsColumn_ = new QVBoxLayout(rows);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(2);
    outer->addWidget(rows);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setObjectName("panel.divider");
    outer->addWidget(divider);
    auto* menu = new QWidget;
    menu->setObjectName("panel.menu");
    menuColumn_ = new QVBoxLayout(menu);
    menuColumn_->setContentsMargins(0, 0, 0, 0);
    menuColumn_->setSpacing(0);
    outer->addWidget(menu);
}

MenuPanelView::~MenuPanelView() = default;

PanelRowPhase MenuPanelView::rowPhase(const PanelSessionID& id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? PanelRowPhase::ready : it->second->phase();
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

void MenuPanelView::rebuild() {
    const auto permission = content_.permissionIssue
                                ? std::optional<TarnPermission>(content_.permissionIssue->permission)
                                : std::nullopt;
    body_ = choosePanelBody(content_.sessions, permission);
    status_ = panelHeaderStatus(body_.kind, content_.copy);
    title_->setText(qs(content_.copy.appName));
    setTextColor(title_, token(this, TWColorToken::text1));
    pill_->setVisible(!status_.text.empty());
    pillText_->setText(qs(status_.text));
    setTextColor(pillText_, token(this, TWColorToken::text2));
    if (auto* dot = pill_->findChild<PanelDot*>()) dot->setTone(status_.tone);
    pill_->setAccessibleName(qs(status_.text));
    showCard();
    showRows();
    showMenu();
    adjustSize();
    if (QWidget* top = window(); top != this) top->adjustSize();
}

// The card of the situation: its title, its line and its one action.
void MenuPanelView::showCard() {
    using Kind = PanelBody::Kind;
    const PanelCopy& copy = content_.copy;
    std::string title, line, button;
    std::function<void()> action;
    const PanelSessionID id = body_.session ? body_.session->id : PanelSessionID();
    const std::string name = body_.session ? body_.session->name : std::string();
    auto fill = [&](const std::string& text) { return fillPlaceholders(text, {{"name", name}}); };
    switch (body_.kind) {
        case Kind::noIMac:
            title = copy.emptyTitle;
            line = copy.emptyBody;
            button = copy.setUp;
            action = actions_.addIMac;
            break;
        case Kind::screenRecording:
            if (content_.permissionIssue) {
                title = content_.permissionIssue->title;
                line = content_.permissionIssue->detail;
                button = content_.permissionIssue->fix;
                action = [this] {
                    if (actions_.openPermissionSettings) actions_.openPermissionSettings(TarnPermission::screenRecording);
                };
            }
            break;
        case Kind::localNetwork:
            title = copy.localNetworkTitle;
            line = copy.localNetworkDetail;
            button = copy.openPrivacySecurity;
            action = [this] {
                if (actions_.openPermissionSettings) actions_.openPermissionSettings(TarnPermission::localNetwork);
            };
            break;
        case Kind::problem: {
            const bool again = body_.session && body_.session->failedRetries > 0;
            title = fill(again ? copy.stillNoPicture : copy.pictureStopped);
            line = body_.session && body_.session->problemHeadline ? *body_.session->problemHeadline
                                                                   : fill(copy.pictureStoppedAdvice);
            button = again ? copy.runSetupCheck : copy.tryAgain;
            if (again) action = [this, id] { if (actions_.runSetupCheck) actions_.runSetupCheck(id); };
            else action = [this, id] { if (actions_.connect) actions_.connect(id); };
            break;
        }
        case Kind::imacAsking:
            title = fill(copy.imacAskingTitle);
            line = fill(copy.imacAskingLine);
            break;
        case Kind::imacLocked:
            title = fill(copy.imacLockedTitle);
            line = fill(copy.imacLockedLine);
            break;
        case Kind::imacOnly:
            title = fill(copy.imacOnlyTitle);
            line = fill(copy.imacOnlyDetail);
            button = copy.imacOnlyBack;
            action = [this, id] {
                if (actions_.setArrangement) actions_.setArrangement(id, PanelArrangement::extend);
            };
            break;
        case Kind::filesOpen:
            title = copy.filesOpenTitle;
            line = copy.filesOpenDetail;
            button = copy.openDrive;
            action = actions_.openDrive;
            break;
        case Kind::connecting:
        case Kind::live:
        case Kind::ready: break;
    }
    const bool hasCard = !title.empty() || !line.empty();
    const std::string key = title + "\x1f" + line + "\x1f" + button + "\x1f" + (isDark(this) ? "d" : "l");
    // The card unfolds when a situation comes and folds away showing its
    // last words when it goes.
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
    if (key == cardKey_) return;
    cardKey_ = key;
    clearLayout(cardColumn_);
    if (!title.empty()) {
        auto* t = plainLabel(qs(title), 13, QFont::DemiBold);
        t->setObjectName("panel.card.title");
        setTextColor(t, token(this, TWColorToken::text1));
        cardColumn_->addWidget(t);
    }
    if (!line.empty()) {
        auto* l = plainLabel(qs(line), 11.5, QFont::Normal);
        l->setObjectName("panel.card.line");
        setTextColor(l, token(this, TWColorToken::text2));
        cardColumn_->addWidget(l);
    }
    if (!button.empty()) {
        auto* b = menuRow(this, button, {}, std::move(action), "panel.card.button");
        cardColumn_->addWidget(b);
    }
}

bool MenuPanelView::applyCardReveal(double now) {
    if (!cardUnfold_) return false;
    cardUnfold_->advance(now);
    if (!cardUnfold_->shown()) {
        card_->setVisible(false);
        clearLayout(cardColumn_);
        cardKey_.clear();
        return false;
    }
    const PanelRevealClock clock = cardUnfold_->clockAt(now);
    const double height = panelRevealHeight(cardUnfold_->plan(), clock);
    const double opacity = panelRevealOpacity(cardUnfold_->plan(), clock);
    card_->setVisible(true);
    if (height >= 1) {
        card_->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        card_->setMaximumHeight(static_cast<int>(panelFractionHeight(card_->sizeHint().height(), height)));
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(card_->graphicsEffect());
    if (opacity < 1) {
        if (!effect) card_->setGraphicsEffect(effect = new QGraphicsOpacityEffect(card_));
        effect->setOpacity(opacity);
    } else if (effect) {
        card_->setGraphicsEffect(nullptr);
    }
    adjustSize();
    if (QWidget* top = window(); top != this) top->adjustSize();
    const bool moving = clock.elapsed() < std::max(cardUnfold_->plan().leave.milliseconds,
                                                   std::max(cardUnfold_->plan().arriveTotalMilliseconds, 240));
    return moving;
}

void MenuPanelView::showRows() {
    std::set<PanelSessionID> present;
    int index = 0;
    for (const auto& session : content_.sessions) {
        present.insert(session.id);
        auto it = rows_.find(session.id);
        if (it == rows_.end()) {
            auto* row = new PanelDeviceRow;
            row->setObjectName("panel.row");
            it = rows_.emplace(session.id, row).first;
        }
        PanelDeviceRow* row = it->second;
        rowsColumn_->insertWidget(index++, row);
        const PanelRowPhase phase = panelRowPhase(session.phase, leaving_.count(session.id) > 0);
        row->show(session, phase, content_.copy);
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
    if (content_.unfinishedIMac) menuColumn_->addWidget(menuRow(this, finish, {}, actions_.finishSetup, "panel.menu.finish"));
    if (drive) menuColumn_->addWidget(menuRow(this, copy.openDrive, {}, actions_.openDrive, "panel.menu.drive"));
    menuColumn_->addWidget(menuRow(this, copy.openApp, {}, actions_.openApp, "panel.menu.open"));
    menuColumn_->addWidget(menuRow(this, copy.quit, QStringLiteral("Ctrl+Q"), actions_.quit, "panel.menu.quit"));
}

void MenuPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), backgroundColor(isDark(this)));
    QColor line = token(this, TWColorToken::separator);
    if (auto* divider = findChild<QFrame*>("panel.divider")) p.fillRect(divider->geometry().adjusted(4, 0, -4, 0), line);
}

}  // namespace tarnwick

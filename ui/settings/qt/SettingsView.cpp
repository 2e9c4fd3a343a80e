#include "ui/settings/qt/SettingsView.hpp"

#include <algorithm>

#include <QButtonGroup>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/IllustrationMotion.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/settings/qt/AdvancedPane.hpp"
#include "ui/settings/qt/GeneralPane.hpp"

namespace tarnwick {

namespace {

TWGlyph glyphOf(SettingsTab tab) { return tab == SettingsTab::advanced ? TWGlyph::code : TWGlyph::settings; }

// The content comes in over 200 ms on the walk's in-out curve.
constexpr BezierPoints kContentCurve{0.42, 0, 0.58, 1};
constexpr double kContentFadeMs = 200;
// The new pane fades in over the kit's tab crossfade.
constexpr double kPaneCrossfadeMs = 160;

constexpr Qt::WindowFlags kWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

}  // namespace

// The pane's scroll area: as high as the pane, up to the room the screen leaves.
class SettingsView::PaneScroll : public QScrollArea {
public:
    PaneScroll() {
        setObjectName("settings.paneScroll");
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void hold(QWidget* content) {
        setWidget(content);
        content->installEventFilter(this);
    }
    QSize sizeHint() const override {
        const QWidget* content = widget();
        int height = 0;
        if (content && content->layout()) {
            // Wrapped lines count at the window's width.
            height = content->sizeHint().height();
            if (content->hasHeightForWidth()) height = std::max(height, content->heightForWidth(kWidth));
        }
        return {kWidth, std::min(height, room_)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    void setRoom(int room) {
        if (room == room_) return;
        room_ = room;
        updateGeometry();
    }

protected:
    // The pane's new height reaches the window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The scroll area stands between the pane and the window's layout:
        // the pane's new height is handed up to the window in the same turn.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            for (QWidget* up = parentWidget(); up; up = up->isWindow() ? nullptr : up->parentWidget())
                if (up->layout()) up->layout()->activate();
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int room_ = QWIDGETSIZE_MAX;
};

void SettingsWindowProbe::configure(QWidget& window, SettingsTab tab, DisplaySenderLanguage language) {
    window.setWindowTitle(qs(title(tab, language)));
    const Qt::WindowFlags flags = window.windowFlags();
    if ((flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) || !(flags & Qt::CustomizeWindowHint)) {
        const bool visible = window.isVisible();
        window.setWindowFlags(kWindowFlags);  // hides a shown window
        if (visible) window.show();
    }
    if (window.isFullScreen() || window.isMaximized()) window.showNormal();
    if (auto* bar = window.findChild<QToolBar*>()) {
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        bar->setVisible(true);
    }
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, kitColor(&window, TWColorToken::window));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

QIcon settingsTabIcon(SettingsTab tab, const QColor& tint) {
    QPixmap canvas(32, 32);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        // A missing artwork file draws nothing and still gives the icon.
        if (!glyphImagePath(glyphOf(tab)).isEmpty()) paintIcon(p, IconSource{glyphOf(tab)}, QRectF(5, 5, 22, 22), tint);
    }
    return QIcon(canvas);
}

SettingsView::SettingsView(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), language_(inputs_.source.language()) {
    setObjectName("settings.view");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new QToolBar;
    toolbar_->setObjectName("settings.tabs");
    toolbar_->setIconSize(QSize(32, 32));
    markTabList(toolbar_);  // a screen reader reads the panes' buttons as tabs
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    auto* spreadLeft = new QWidget;
    spreadLeft->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spreadLeft);
    for (SettingsTab tab : kAllSettingsTabs) {
        auto* button = new QToolButton;
        button->setObjectName(QString("settings.tab.%1").arg(qs(std::string(toString(tab)))));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        markTab(button);  // selected while its pane shows; the reader's press shows it
        group->addButton(button);
        connect(button, &QToolButton::clicked, this, [this, tab] {
            if (inputs_.requests->selected.get() != tab) inputs_.requests->selected.set(tab);
        });
        buttons_[static_cast<int>(tab)] = button;
        toolbar_->addWidget(button);
    }
    auto* spreadRight = new QWidget;
    spreadRight->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spreadRight);
    toolbar_->setFixedWidth(kWidth);
    column->addWidget(toolbar_);
    paneHost_ = new QWidget;
    paneHost_->setObjectName("settings.paneHost");
    paneHolder_ = new QVBoxLayout(paneHost_);
    paneHolder_->setContentsMargins(0, 0, 0, 0);
    paneScroll_ = new PaneScroll;
    paneScroll_->hold(paneHost_);
    // The pane's own background shows through.
    paneScroll_->viewport()->setAutoFillBackground(false);
    paneHost_->setAutoFillBackground(false);
    column->addWidget(paneScroll_);
    // Both fades rest switched off, so a still window draws its widgets directly.
    contentFade_ = new QGraphicsOpacityEffect(this);
    contentFade_->setOpacity(0);
    setGraphicsEffect(contentFade_);
    paneFade_ = new QGraphicsOpacityEffect(paneHost_);
    paneFade_->setEnabled(false);
    paneHost_->setGraphicsEffect(paneFade_);
    frames_ = std::make_unique<FrameDriver>(this, [this](double nowMs) { return applyMotion(nowMs); });
    retitleTabs();
    showPane(inputs_.requests->selected.get());
    // Published tells before it stores: the new pane comes as the argument.
    selectedWatch_ = inputs_.requests->selected.subscribe([this](const SettingsTab& tab) { showPane(tab); });
    // The service tells before it stores: the language is read on the next turn.
    languageWatch_ = inputs_.source.watch([this] {
        QTimer::singleShot(0, this, [this] {
            if (inputs_.source.language() != language_) languageChanged();
        });
    });
}

SettingsView::~SettingsView() {
    frames_.reset();
    selectedWatch_.reset();
    languageWatch_.reset();
}

QToolButton* SettingsView::tabButton(SettingsTab tab) const { return buttons_[static_cast<int>(tab)]; }

void SettingsView::retitleTabs() {
    const QColor tint = kitColor(this, TWColorToken::text1);
    toolbar_->setStyleSheet(QString("QToolBar { border: none; spacing: 2px; padding: 4px; }"
                                    "QToolButton { border: none; border-radius: 6px; padding: 3px 10px; color: %1; }"
                                    "QToolButton:checked { background: rgba(%2, %3, %4, 26); }")
                                .arg(tint.name(QColor::HexRgb))
                                .arg(tint.red())
                                .arg(tint.green())
                                .arg(tint.blue()));
    for (SettingsTab tab : kAllSettingsTabs) {
        QToolButton* button = tabButton(tab);
        button->setText(qs(title(tab, language_)));
        button->setIcon(settingsTabIcon(tab, tint));
        button->setIconSize(QSize(32, 32));
        button->setAccessibleName(button->text());
    }
}

void SettingsView::showPane(SettingsTab tab) {
    if (pane_ && tab == shown_) return;
    shown_ = tab;
    tabButton(tab)->setChecked(true);
    if (pane_) {  // the click that chose the pane may still be running in it
        pane_->hide();
        pane_->deleteLater();
    }
    const bool change = pane_ != nullptr;
    if (tab == SettingsTab::advanced) pane_ = new AdvancedPane(inputs_.source, kWidth);
    else pane_ = new GeneralPane(inputs_.source, inputs_.defaults, kWidth, inputs_.onSetupReset);
    paneHolder_->addWidget(pane_);
    configureWindow();
    // A new pane fades in, except where motion is off (reduce motion, a streamed window).
    if (change && MotionWindow::contextOf(this).mode() != TWKitMotionMode::still) {
        paneChangeMs_ = frames_->now();
        frames_->run();
    }
}

double SettingsView::contentOpacity() const { return std::clamp(content_.value(frames_->now()), 0.0, 1.0); }

double SettingsView::paneOpacity() const {
    if (!paneChangeMs_) return 1;
    return std::clamp(settingsTabOpacity(frames_->now() - *paneChangeMs_, MotionWindow::contextOf(this).mode()), 0.0, 1.0);
}

bool SettingsView::applyMotion(double nowMs) {
    const double content = contentOpacity();
    contentFade_->setOpacity(content);
    contentFade_->setEnabled(content < 1);
    const bool paneMoving = paneChangeMs_ && nowMs - *paneChangeMs_ < kPaneCrossfadeMs;
    if (!paneMoving) paneChangeMs_.reset();
    paneFade_->setOpacity(paneOpacity());
    paneFade_->setEnabled(paneMoving);
    return paneMoving || !content_.finished(nowMs);
}

void SettingsView::languageChanged() {
    language_ = inputs_.source.language();
    retitleTabs();
    // The pane lays itself out again in the new language on its own watch.
    configureWindow();
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!appeared_) {  // the content fades in once, at its first showing
        appeared_ = true;
        // Under reduce motion or on a streamed window it is there at once.
        const bool full = MotionWindow::contextOf(this).mode() == TWKitMotionMode::full;
        content_.animate(1, frames_->now(),
                         !full ? std::nullopt : std::optional(KitAnimation::curve(kContentCurve, kContentFadeMs)));
        frames_->run();
    }
    retitleTabs();  // the tint follows the window's appearance
    configureWindow();
}

void SettingsView::configureWindow() {
    QWidget* top = window();
    if (top == this) return;  // not in a window yet
    SettingsWindowProbe::configure(*top, shown_, language_);
    top->installEventFilter(this);  // once: a filter installed again is not doubled
    paneHost_->updateGeometry();
    QTimer::singleShot(0, this, [this] { fitScreen(); });
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == window() && (type == QEvent::Resize || type == QEvent::Show || type == QEvent::ScreenChangeInternal))
        QTimer::singleShot(0, this, [this] { fitScreen(); });
    return QWidget::eventFilter(watched, event);
}

void SettingsView::fitScreen() {
    QWidget* top = window();
    QScreen* screen = top == this ? nullptr : top->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // The frame the window manager draws, once it has drawn one.
    const int frame = std::max(0, top->frameGeometry().height() - top->height());
    paneScroll_->setRoom(std::max(120, room.height() - frame - toolbar_->sizeHint().height()));
    if (!top->isVisible()) return;
    const QRect shown = top->frameGeometry();
    int y = shown.y();
    if (shown.bottom() > room.bottom()) y -= shown.bottom() - room.bottom();
    y = std::max(y, room.top());
    if (y != shown.y()) top->move(shown.x(), y);
}

MotionWindow* makeSettingsWindow(SettingsView::Inputs inputs, MotionWindow::Sources sources) {
    const DisplaySenderLanguage language = inputs.source.language();
    auto* view = new SettingsView(std::move(inputs));
    auto* window = new MotionWindow(view, std::move(sources));
    window->setWindowFlags(kWindowFlags);
    // The window takes its content's size: 600 wide, as high as the pane.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->setMinimumWidth(SettingsView::kWidth);
    window->setMaximumWidth(SettingsView::kWidth);
    SettingsWindowProbe::configure(*window, view->shownTab(), language);
    return window;
}

}  // namespace tarnwick

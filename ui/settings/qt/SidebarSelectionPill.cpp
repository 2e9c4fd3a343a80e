/*
 * Draws a rounded accent-coloured pill behind the chosen row of a sidebar, one class for the rows
 * of an item view and one for plain row widgets in a column. In both, a change leads to place(),
 * which gives the motion model a target rectangle and starts the frame driver; its ticks ask for
 * repaints while the model moves, and painting reads the rectangle for the current clock time. The
 * installer is a widget of no size that searches the widget tree for an item view, then hands that
 * view's pill the choice and the motion mode. Row geometry must be settled when place() reads it,
 * so resize handlers put the call off to the next event loop turn.
 */
#include "ui/settings/qt/SidebarSelectionPill.hpp"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQueue>
#include <QScrollBar>
#include <QTimer>

#include <mutex>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

namespace {

constexpr double kCornerRadius = 6;
constexpr int kFirstReplaceMs = 120;
// Counted from the first placement, so the second one comes 120 + 450 = 570 ms after the attempt.
constexpr int kSecondReplaceMs = 450;

// The installer is no element for assistive tools: no role, no text, never
// shown to them, nothing under it.
class HiddenInstallerFace : public QAccessibleWidget {
public:
    explicit HiddenInstallerFace(QWidget* installer) : QAccessibleWidget(installer, QAccessible::NoRole) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }
};

// Qt asks its factories in turn, so null for other objects leaves them to the next factory and
// keeps their normal accessibility.
QAccessibleInterface* installerFace(const QString&, QObject* object) {
    if (auto* installer = dynamic_cast<SidebarPillInstaller*>(object)) return new HiddenInstallerFace(installer);
    return nullptr;
}

PillRect pillRectOf(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

}  // namespace

// A view keeps one pill: an existing direct child is reused, and a new one is parented to the
// view, which then owns it. Callers can therefore ask again at any time instead of storing the
// pointer.
SidebarSelectionPill* SidebarSelectionPill::forView(QAbstractItemView* view) {
    for (QObject* child : view->children())
        if (child->objectName() == kObjectName)
            if (auto* pill = dynamic_cast<SidebarSelectionPill*>(child)) return pill;
    return new SidebarSelectionPill(view);
}

SidebarSelectionPill::SidebarSelectionPill(QAbstractItemView* view)
    : QObject(view), view_(view), viewport_(view->viewport()), frames_(std::make_unique<FrameDriver>(view->viewport(), [this](double nowMs) {
          view_->viewport()->update();
          return model_.isMoving(nowMs);
      })) {
    setObjectName(kObjectName);
    // The viewport is watched for its paint events, the view itself for its resizes.
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    watchModel();
}

SidebarSelectionPill::~SidebarSelectionPill() = default;

// Connects place() to the view's current selection model and model. It runs again on each update()
// because the view may have been given other ones since. The connections use modelWatch_ as their
// context object, so deleting it drops them together; without that, repeated calls would pile up
// duplicate connections.
void SidebarSelectionPill::watchModel() {
    delete modelWatch_;  // the watches of an earlier model or selection model end with it
    modelWatch_ = new QObject(this);
    if (auto* selection = view_->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, modelWatch_, [this] { place(); });
    if (auto* model = view_->model()) {
        connect(model, &QAbstractItemModel::rowsInserted, modelWatch_, [this] { place(); });
        connect(model, &QAbstractItemModel::rowsRemoved, modelWatch_, [this] { place(); });
        connect(model, &QAbstractItemModel::layoutChanged, modelWatch_, [this] { place(); });
        connect(model, &QAbstractItemModel::modelReset, modelWatch_, [this] { place(); });
    }
}

double SidebarSelectionPill::now() const { return frames_->now(); }

void SidebarSelectionPill::update(std::optional<std::string> choice, TWKitMotionMode mode, std::optional<double> frozenMs) {
    choice_ = std::move(choice);
    model_.mode = mode;
    frozenMs_ = frozenMs;
    // The choice, mode and frozen time are stored before this point because place() reads them.
    watchModel();
    place();
}

void SidebarSelectionPill::place() {
    // The list's own selection painting is off: the pill stands for it, and
    // the selected row's words take the colour that reads on the pill.
    QPalette palette = view_->palette();
    const QColor onAccent = kitColor(view_, TWColorToken::onAccent);
    // Compared first because place() runs on every selection or row change, and setting a palette
    // sends change events and repaints.
    if (palette.color(QPalette::Highlight) != Qt::transparent || palette.color(QPalette::HighlightedText) != onAccent) {
        palette.setColor(QPalette::Highlight, Qt::transparent);
        palette.setColor(QPalette::HighlightedText, onAccent);
        view_->setPalette(palette);
    }
    const QModelIndexList selected = view_->selectionModel() ? view_->selectionModel()->selectedIndexes() : QModelIndexList();
    const int rows = view_->model() ? view_->model()->rowCount(view_->rootIndex()) : 0;
    const int row = selected.isEmpty() ? -1 : selected.front().row();
    // No selection gives row -1. A row at or past the count, such as row 3 of 3 rows, has no place
    // to draw either, so both cases take the pill away. Clearing placed_ means the next placement
    // is not compared with the row that is gone.
    if (row < 0 || row >= rows) {
        model_.move(std::nullopt, false, frozenMs_, now());
        placed_ = {};
        view_->viewport()->update();
        return;
    }
    // With several indexes selected, the first one decides. visualRect() is in viewport
    // coordinates, the same ones the pill is painted in.
    const QRect rowRect = view_->visualRect(selected.front());
    const QRect visible = view_->viewport()->rect();
    const PillRect target = sidebarPillRect(pillRectOf(rowRect), pillRectOf(visible));
    const PillPlacement next{choice_, row, rows};
    // Whether the pill slides is decided from the previous and the new placement, so placed_ may
    // be overwritten only after this call.
    model_.move(target, sidebarPillSlides(placed_, next), frozenMs_, now());
    placed_ = next;
    frames_->run();
    view_->viewport()->update();
}

PillRect SidebarSelectionPill::shownRect() const { return model_.displayRect(frames_->now()); }

bool SidebarSelectionPill::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_.data() && event->type() == QEvent::Paint && model_.shown()) {
        // Painted before the list draws its rows, so the rows lie over the pill.
        const PillRect r = shownRect();
        // The painter lives only in this block: it must end before the view opens its own on the
        // same viewport. The event is then passed on, so the rows are still drawn.
        QPainter painter(view_->viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedPath(QRectF(r.x, r.y, r.width, r.height), kCornerRadius),
                         kitColor(view_, TWColorToken::accent));
    }
    // The filter sees the resize before the view handles it, so the row rectangles are still the
    // old ones here.
    if (watched == static_cast<QObject*>(view_) && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { place(); });
    return QObject::eventFilter(watched, event);
}

SidebarRowsPill::SidebarRowsPill(QWidget* column)
    : QWidget(column), frames_(std::make_unique<FrameDriver>(this, [this](double nowMs) {
          QWidget::update();
          return model_.isMoving(nowMs);
      })) {
    setObjectName("tarnwick.sidebarRowsPill");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Covers the column from its origin, so a row's rectangle in column coordinates can be painted
    // here without conversion.
    setGeometry(column->rect());
    lower();  // under the rows
    column->installEventFilter(this);
}

SidebarRowsPill::~SidebarRowsPill() = default;

void SidebarRowsPill::follow(QWidget* row, std::optional<std::string> choice) {
    row_.follow(row, parentWidget());
    choice_ = std::move(choice);
    const MotionContext& context = MotionWindow::contextOf(this);
    model_.mode = context.arriveEnabled ? context.mode() : TWKitMotionMode::still;
    place();
}

void SidebarRowsPill::place() {
    const auto rowRect = row_.rectInHost();
    // The missing rectangle is tested first, so the row widget is used only when there is one.
    // isVisibleTo() asks about hiding below the column only, so a window not yet shown does not
    // count as a hidden row.
    if (!rowRect || !row_.widget()->isVisibleTo(parentWidget())) {
        model_.move(std::nullopt, false, std::nullopt, frames_->now());
        placed_ = {};
        QWidget::update();
        return;
    }
    const PillRect target = sidebarPillRect(pillRectOf(*rowRect), pillRectOf(rect()));
    // Row and count are fixed here, so two placements of followed rows can differ only in their
    // choice.
    const PillPlacement next{choice_, 0, -1};
    model_.move(target, sidebarPillSlides(placed_, next), std::nullopt, frames_->now());
    placed_ = next;
    frames_->run();
    QWidget::update();
}

PillRect SidebarRowsPill::shownRect() const { return model_.displayRect(frames_->now()); }

bool SidebarRowsPill::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            lower();
            // The column has not handled its resize yet, so its rows move only after this filter
            // returns.
            QTimer::singleShot(0, this, [this] { place(); });
        }
    } else if (row_.see(watched, event) != FollowedWidget::Change::none) {
        QTimer::singleShot(0, this, [this] { place(); });
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarRowsPill::paintEvent(QPaintEvent*) {
    if (!model_.shown()) return;
    const PillRect r = shownRect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(QRectF(r.x, r.y, r.width, r.height), kCornerRadius), kitColor(this, TWColorToken::accent));
}

SidebarPillInstaller::SidebarPillInstaller(QWidget* parent) : QWidget(parent) {
    static std::once_flag accessibility;
    // Accessibility factories are registered for the whole process, so the first installer does it
    // for all later ones.
    std::call_once(accessibility, [] { QAccessible::installFactory(installerFace); });
    setObjectName("tarnwick.sidebarPillInstaller");
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

// Before the window is visible the choice is only stored; the attempt made by showEvent() picks it
// up.
void SidebarPillInstaller::setChoice(std::optional<std::string> choice) {
    choice_ = std::move(choice);
    if (window()->isVisible()) attempt();
}

void SidebarPillInstaller::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    attempt();
}

// Climbs from the probe's parent and searches each ancestor's subtree breadth first, the ancestor
// included. The view sharing the closest ancestor wins, and within that subtree the shallowest
// one, so a list elsewhere in the window is found only when nothing nearer exists.
QAbstractItemView* SidebarPillInstaller::findTable(QWidget* probe) {
    for (QWidget* ancestor = probe->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        QQueue<QWidget*> queue;
        queue.enqueue(ancestor);
        while (!queue.isEmpty()) {
            QWidget* widget = queue.dequeue();
            if (auto* view = qobject_cast<QAbstractItemView*>(widget)) return view;
            for (QObject* child : widget->children())
                if (child->isWidgetType()) queue.enqueue(static_cast<QWidget*>(child));
        }
    }
    return nullptr;
}

void SidebarPillInstaller::attempt() {
    QAbstractItemView* view = findTable(this);
    if (!view) {
        // The list may not exist yet, so the search is repeated until the count is used up. The
        // count is shared: a setChoice() during the wait starts its own retries out of the same
        // number. Afterwards no timer is set, but a new showing or choice still searches once.
        if (++tries_ < kMostAttempts) {
            QTimer::singleShot(kRetryMs, this, [this] { attempt(); });
        }
        return;
    }
    tries_ = 0;
    const MotionContext& context = MotionWindow::contextOf(this);
    // Still takes precedence over reduced: a streamed window with reduce motion on gets still.
    const TWKitMotionMode mode = (!context.arriveEnabled || context.streamedWindow) ? TWKitMotionMode::still
                                 : context.reduceMotion                            ? TWKitMotionMode::reduced
                                                                                   : TWKitMotionMode::full;
    SidebarSelectionPill* pill = SidebarSelectionPill::forView(view);
    pill->update(choice_, mode);
    // The list may still be laying out its rows: place again a little later.
    QPointer<QAbstractItemView> list(view);
    // The list may be destroyed before the timer fires, hence the guarded pointer; the installer
    // as context cancels the call if it goes first. place() uses the choice the pill holds by
    // then, so a newer update() is not undone.
    QTimer::singleShot(kFirstReplaceMs, this, [list] {
        if (list) SidebarSelectionPill::forView(list)->place();
    });
    QTimer::singleShot(kFirstReplaceMs + kSecondReplaceMs, this, [list] {
        if (list) SidebarSelectionPill::forView(list)->place();
    });
}

}  // namespace tarnwick

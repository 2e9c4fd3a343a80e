/*
 * Keeps one session's sidebar block in step with its facts and with its opening and closing.
 * update() hands new looks to the rows and lets the facts move the motion; pressing the triangle
 * toggles that same motion. Either way driver_ is run, and frame() turns the motion's state at a
 * given time into openness_, from which sizeHint() and place() take the height and the triangle's
 * turn. Clicks leave through onSelect and onForget, so a click alone redraws no selection: that
 * waits for the next update().
 */
#include "ui/home/qt/HomeSidebarGroup.hpp"

#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/home/HomeSidebar.hpp"

namespace tarnwick {

// The triangle that opens and closes the group: pointing right when closed,
// turned a quarter down when open. A screen reader reads it as a button,
// expanded while the group is open, whose press opens or closes it as a
// click does; Tab reaches it and Space presses it.
class HomeSidebarGroup::Triangle : public QWidget, public SpokenText {
public:
    explicit Triangle(QWidget* parent) : QWidget(parent) {
        setFixedSize(10, 20);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    QString spokenText() const override { return accessibleName(); }
    Kind spokenKind() const override { return Kind::button; }
    void spokenPress() override {
        if (onToggle) onToggle();
    }
    // The test is whether the function has been set, not whether the group is open; without it no
    // expanded state is reported at all.
    std::optional<bool> spokenExpanded() const override { return isOpen ? std::optional(isOpen()) : std::nullopt; }
    std::function<bool()> isOpen;
    void set(double turn, bool selected) {
        if (turn == turn_ && selected == selected_) return;
        turn_ = turn;
        selected_ = selected;
        update();
    }
    std::function<void()> onToggle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = kitColor(this, selected_ ? TWColorToken::onAccent : TWColorToken::text3);
        if (selected_) color.setAlphaF(0.75);
        // The pivot is (5 - 4.5 + 4, 10) = (4.5, 10) in this 10 by 20 widget. Angles run
        // clockwise, as y grows downwards. The scale below also applies to the path, so its 3.5 by
        // 4 shape is drawn 5.6 by 6.4.
        p.translate(width() / 2.0 - 4.5 + 4, height() / 2.0);
        p.rotate(90 * turn_);
        QPainterPath path;
        path.moveTo(-1.75, -2);
        path.lineTo(1.75, 0);
        path.lineTo(-1.75, 2);
        path.closeSubpath();
        p.scale(1.6, 1.6);
        p.fillPath(path, color);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onToggle) onToggle();
    }

private:
    double turn_ = 0;
    bool selected_ = false;
};

HomeSidebarGroup::HomeSidebarGroup(HomeNavigator& navigator, HomeSessionId id, QWidget* parent)
    : QWidget(parent), id_(id), motion_(navigator, id), driver_(this, [this](double t) { return frame(t); }) {
    setObjectName(QString("home.sidebar.imac.%1").arg(id));
    triangle_ = new Triangle(this);
    triangle_->setObjectName("home.sidebar.imac.toggle");
    // The motion is toggled first, so that isOpen already gives the new state when the change is
    // announced.
    triangle_->onToggle = [this] {
        motion_.toggle(mode(), now());
        driver_.run();
        place();
        expandedChanged(triangle_);
    };
    triangle_->isOpen = [this] { return motion_.expanded(); };
    label_ = new HomeSidebarRow({}, this);
    label_->setObjectName("home.sidebar.imac.label");
    label_->onClick = [this] {
        if (onSelect) onSelect(HomeSelection::session(id_));
    };
    label_->fillMenu = [this](QMenu& menu) {
        menu.addAction(forgetTitle_, this, [this] {
            if (onForget) onForget(id_);
        });
    };
    // The row arrays have six slots, so kHomePages must hold exactly six pages: more would write
    // past them, fewer would leave nulls that frame() and place() dereference.
    for (size_t i = 0; i < kHomePages.size(); ++i) {
        const HomePage page = kHomePages[i];
        auto* row = new HomeSidebarRow({IconSource{homePageGlyph(page)}, {}, {}, false, false, std::nullopt, false});
        row->setObjectName(QString("home.sidebar.page.%1").arg(QString::fromUtf8(rawValue(page).data())));
        row->onClick = [this, page] {
            if (onSelect) onSelect(HomeSelection::onPage(id_, page));
        };
        pageRows_[i] = row;
        pageHosts_[i] = new SidebarRowView(row, int(i), int(kHomePages.size()), this);
    }
}

HomeSidebarGroup::~HomeSidebarGroup() = default;

double HomeSidebarGroup::now() const {
    MotionClock* clock = MotionWindow::clockOf(this);
    return clock ? clock->now() : 0;
}

TWKitMotionMode HomeSidebarGroup::mode() const {
    // Outside a window root nothing moves.
    return MotionWindow::clockOf(this) ? MotionWindow::contextOf(this).mode() : TWKitMotionMode::still;
}

void HomeSidebarGroup::update(const Facts& facts) {
    forgetTitle_ = facts.forgetTitle;
    triangle_->setAccessibleName(facts.toggleName);
    HomeSidebarRow::Look label = facts.label;
    label.selected = facts.selection == HomeSelection::session(id_);
    label_->setLook(label);
    for (size_t i = 0; i < kHomePages.size(); ++i) {
        // Starting from the row's present look keeps the glyph given in the constructor.
        HomeSidebarRow::Look look = pageRows_[i]->look();
        look.title = facts.pageTitles[i];
        look.selected = facts.selection == HomeSelection::onPage(id_, kHomePages[i]);
        pageRows_[i]->setLook(look);
    }
    // New facts can open or close the group without a press, so the state before is kept and only
    // a real change is announced.
    const bool open = motion_.expanded();
    motion_.update(facts.liveOrProblem, mode(), now());
    if (open != motion_.expanded()) expandedChanged(triangle_);
    driver_.run();
    frame(now());
}

HomeSidebarRow* HomeSidebarGroup::selectedRow() const {
    if (label_->look().selected) return label_;
    for (auto* row : pageRows_)
        if (row->look().selected) return row;
    return nullptr;
}

bool HomeSidebarGroup::frame(double t) {
    const bool hidden = motion_.rowsHidden(t);
    if (hidden != rowsHidden_) {
        rowsHidden_ = hidden;
        for (auto* host : pageHosts_) host->setHidden(hidden);
    }
    const double openness = motion_.openness(t);
    if (openness != openness_) {
        openness_ = openness;
        // The height depends on openness_, so the parent's layout has to ask sizeHint() again.
        updateGeometry();
        place();
    }
    return motion_.isMoving(t);
}

QSize HomeSidebarGroup::sizeHint() const {
    // With six pages the content is 6 * 28 = 168: openness 0.5 gives 40 + 84 = 124, and 1 gives
    // 208. The clamp keeps the height between the label alone and all the rows.
    const double content = kPageRowHeight * double(kHomePages.size());
    return {180, kLabelHeight + int(std::lround(std::clamp(openness_, 0.0, 1.0) * content))};
}

void HomeSidebarGroup::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void HomeSidebarGroup::place() {
    const int w = width();
    triangle_->move(0, (kLabelHeight - triangle_->height()) / 2);
    triangle_->set(std::clamp(openness_, 0.0, 1.0), label_->look().selected);
    label_->setGeometry(16, 0, w - 16 - 2, kLabelHeight);
    for (size_t i = 0; i < pageHosts_.size(); ++i) {
        // Rows keep their full-size places whatever the openness, the third at 40 + 2 * 28 = 96; a
        // partly open group ends above the lower ones, and its edge cuts them off.
        pageHosts_[i]->setGeometry(16, kLabelHeight + int(i) * kPageRowHeight, w - 16 - 10, kPageRowHeight);
        // Rows past the drawn height are out of reach too.
        pageHosts_[i]->setVisible(openness_ > 0);
    }
}

}  // namespace tarnwick

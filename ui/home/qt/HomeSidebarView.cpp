/*
 * The constructor builds the widget tree once, and update() then pushes one set of facts into it:
 * words, looks, groups and the foot's link. A click is passed out through a callback, and the row
 * looks set here come from the facts, so a choice shows when the owner sends new facts. Groups are
 * matched by session id between updates. The pill is placed last, because it looks for the row
 * whose new look is selected. Callbacks are tested when they are called, so the owner may set them
 * after construction.
 */
#include "ui/home/qt/HomeSidebarView.hpp"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/KitPaint.hpp"
#include "ui/home/qt/HomeTinted.hpp"
#include "ui/settings/qt/SidebarSelectionPill.hpp"

namespace tarnwick {
namespace {

// A line of text in a kit colour, in the appearance of the window it sits in.
QLabel* tintedLabel(TWColorToken token) {
    auto* label = new HomeTinted<QLabel>;
    label->tint(QPalette::WindowText, token);
    return label;
}

QLabel* sectionHeader(const char* objectName, bool first) {
    auto* header = tintedLabel(TWColorToken::text3);
    header->setObjectName(objectName);
    header->setFont(kitFont(11, KitFonts::Weight::semibold));
    // The first header sits 4 below the top in a 23-tall band, the others 1 in 20.
    const int base = first ? 10 : 13;
    // Inset and height shrink together, so the text keeps 19 points in both cases: base 10 gives
    // an inset of 4 in a height of 23, base 13 gives 1 in 20.
    header->setContentsMargins(4 + 8, 14 - base, 0, 0);
    header->setFixedHeight(33 - base);
    header->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return header;
}

// The garden's picture at 115 by 58, on a rounded card of radius 8 with a
// hairline rim.
class GardenFrame : public QWidget {
public:
    // Both children are reparented to the frame, so Qt deletes them with it. The garden must not
    // be null; the sidebar makes no frame without one.
    explicit GardenFrame(QWidget* garden) : garden_(garden), rim_(new Rim) {
        garden_->setParent(this);
        rim_->setParent(this);
        // The rim covers the whole garden, which would get no mouse events if the rim took them.
        rim_->setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Rounded to the nearest whole pixel: a width of 180 gives 90.78, so 91.
    int heightForWidth(int width) const override { return int(std::lround(width * 58.0 / 115.0)); }
    QSize sizeHint() const override { return {180, heightForWidth(180)}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        garden_->setGeometry(rect());
        rim_->setGeometry(rect());
        // The rim has to be the top sibling, or the garden would paint over the hairline.
        rim_->raise();
        // A mask clips the children too, which rounds the garden's own corners. It is a fixed
        // region, so it is made again for each new size.
        setMask(QRegion(roundedPath(QRectF(rect()), 8).toFillPolygon().toPolygon()));
    }

private:
    class Rim : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(kitColor(this, TWColorToken::separator), 1));
            p.setBrush(Qt::NoBrush);
            // A pen of width 1 straddles its path. Half a pixel of inset keeps the whole line
            // inside the widget instead of losing its outer half.
            p.drawPath(roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8));
        }
    };
    QWidget* garden_;
    Rim* rim_;
};

// The setup-check line at the foot: a plain button in the line's small
// words, which wrap rather than run off the edge. Tab reaches it, Space or
// Return press it as a click does, and a screen reader reads it as a push
// button named by its words, whose press runs the check.
class SetupCheckButton : public HomeTinted<QLabel>, public SpokenText {
public:
    explicit SetupCheckButton(std::function<void()> press) : press_(std::move(press)) {
        tint(QPalette::WindowText, TWColorToken::text2);
        setFont(kitFont(11));
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
        // Tab focus alone means that a click presses the line without moving the keyboard focus to
        // it.
        setFocusPolicy(Qt::TabFocus);
    }
    // The label's text is also what is read aloud, so whoever changes it must report the change,
    // as update() does with spokenTextChanged().
    QString spokenText() const override { return text(); }
    Kind spokenKind() const override { return Kind::button; }
    void spokenPress() override {
        if (press_) press_();
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press counts on release, with the left button and still inside the label, so dragging
        // off before letting go cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) spokenPress();
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> press_;
};

}  // namespace

HomeSidebarView::HomeSidebarView(HomeNavigator& navigator, QWidget* garden, QWidget* parent)
    : QWidget(parent), navigator_(navigator) {
    setObjectName("home.sidebar.view");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("home.sidebar.rows");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The second selector reaches the list inside the viewport. Without it the list could still
    // paint a background over the sidebar's.
    scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* list = new QWidget;
    pill_ = new SidebarRowsPill(list);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(8, 0, 8, 8);
    rows->setSpacing(0);
    thisMacHeader_ = sectionHeader("home.sidebar.header.thisMac", true);
    rows->addWidget(thisMacHeader_);
    // The rows start without words; the first update() fills them in.
    thisMac_ = new HomeSidebarRow({IconSource{TarnGlyph::mac}, {}, {}, false, false, std::nullopt, false});
    thisMac_->setObjectName("home.sidebar.thisMac");
    thisMac_->onClick = [this] {
        if (onSelect) onSelect(HomeSelection::thisMac());
    };
    rows->addWidget(thisMac_);
    iMacsHeader_ = sectionHeader("home.sidebar.header.imacs", false);
    rows->addWidget(iMacsHeader_);
    // The groups have a layout of their own, so update() can place them by index from 0 without
    // counting the headers and rows around them.
    groupsLayout_ = new QVBoxLayout;
    groupsLayout_->setContentsMargins(0, 0, 0, 0);
    groupsLayout_->setSpacing(0);
    rows->addLayout(groupsLayout_);
    setUp_ = new HomeSidebarRow({IconSource{TarnGlyph::add}, {}, {}, false, true, std::nullopt, false});
    setUp_->setObjectName("home.sidebar.setUp");
    setUp_->standsForPage = false;  // it opens the walk, no page
    setUp_->onClick = [this] {
        if (onSetUp) onSetUp();
    };
    rows->addWidget(setUp_);
    rows->addStretch(1);
    scroll->setWidget(list);
    // The scroll area takes the spare height, which keeps the foot at the bottom.
    outer->addWidget(scroll, 1);

    // ---- the foot: the garden corner, a hairline and the links
    auto* foot = new QWidget;
    foot->setObjectName("home.sidebar.foot");
    auto* footLayout = new QVBoxLayout(foot);
    footLayout->setContentsMargins(10, 10, 10, 10);
    footLayout->setSpacing(6);
    // Without a garden gardenCaption_ stays null, and update() tests for that.
    if (garden) {
        auto* corner = new QWidget;
        corner->setObjectName("home.sidebar.gardenCorner");
        auto* cornerLayout = new QVBoxLayout(corner);
        cornerLayout->setContentsMargins(0, 0, 0, 0);
        cornerLayout->setSpacing(2);
        garden->setObjectName("home.sidebar.garden");
        cornerLayout->addWidget(new GardenFrame(garden));
        gardenCaption_ = tintedLabel(TWColorToken::text1);
        gardenCaption_->setObjectName("home.sidebar.gardenStage");
        gardenCaption_->setFont(kitFont(12, KitFonts::Weight::semibold));
        gardenCaption_->setMinimumHeight(16);
        gardenCaption_->setContentsMargins(2, 2, 2, 4);
        cornerLayout->addWidget(gardenCaption_);
        footLayout->addWidget(corner);
    }
    auto* hairline = new HomeTinted<QWidget>;
    hairline->setFixedHeight(1);
    hairline->tint(QPalette::Window, TWColorToken::separator);
    footLayout->addWidget(hairline);
    setupLink_ = new SetupCheckButton([this] {
        if (onSetupCheck) onSetupCheck();
    });
    setupLink_->setObjectName("home.sidebar.setupCheck");
    footLayout->addWidget(setupLink_);
    outer->addWidget(foot);
}

// Gives null for a session that the last update() did not name, even while its old widget still
// waits to be deleted. The view keeps ownership of the group.
HomeSidebarGroup* HomeSidebarView::group(HomeSessionId id) const {
    auto it = groups_.find(id);
    return it == groups_.end() ? nullptr : it->second;
}

void HomeSidebarView::update(const HomeSidebarFacts& facts) {
    thisMacHeader_->setText(facts.thisMacHeader);
    iMacsHeader_->setText(facts.iMacsHeader);
    thisMac_->setLook({IconSource{TarnGlyph::mac}, facts.thisMacTitle, facts.thisMacSummary,
                       facts.selection == HomeSelection::thisMac(), false, std::nullopt, false});
    setUp_->setLook({IconSource{TarnGlyph::add}, facts.setUpTitle, {}, false, true, std::nullopt, false});

    // Groups are kept by session, so their motion outlives a redraw.
    std::map<HomeSessionId, HomeSidebarGroup*> kept;
    int index = 0;
    // Each id should come once in the list: a group leaves groups_ when it is handled, so a second
    // entry would not find it and would make another.
    for (const auto& [id, groupFacts] : facts.groups) {
        HomeSidebarGroup* group = this->group(id);
        if (!group) {
            group = new HomeSidebarGroup(navigator_, id);
            group->onSelect = [this](const HomeSelection& s) {
                if (onSelect) onSelect(s);
            };
            group->onForget = [this](HomeSessionId gone) {
                if (onForget) onForget(gone);
            };
        }
        // Moving each named group over to `kept` leaves in groups_ just the sessions that are
        // gone.
        groups_.erase(id);
        kept[id] = group;
        // A new group has index -1 and so takes the same path as a moved one. If A, B, C becomes
        // C, A, B, C moves from 2 to 0, and A and B then already stand at 1 and 2 and are left
        // alone.
        if (groupsLayout_->indexOf(group) != index) {
            groupsLayout_->removeWidget(group);
            groupsLayout_->insertWidget(index, group);
        }
        ++index;
        group->update(groupFacts);
    }
    for (auto& [id, gone] : groups_) {
        // Deletion waits for the event loop, so the group is hidden now to give up its space. The
        // delay also keeps it alive if its own onForget callback led to this update.
        gone->hide();
        gone->deleteLater();
    }
    groups_ = std::move(kept);
    readInLayoutOrder(setUp_->parentWidget());  // a new group is read where it stands, above "Set up an iMac"

    if (gardenCaption_) {
        gardenCaption_->setText(facts.gardenCaption);
        // The caption's parent is the corner widget, so the name covers the scene and its stage
        // together.
        gardenCaption_->parentWidget()->setAccessibleName(facts.gardenCaption);
    }
    setupLink_->setVisible(facts.setupLink.has_value());
    // Setting and announcing the words only when they differ keeps a screen reader from hearing
    // them again on every redraw.
    if (const QString words = facts.setupLink.value_or(QString()); words != setupLink_->text()) {
        setupLink_->setText(words);
        spokenTextChanged(setupLink_);
    }

    // The pill follows the selected row among the rows shown: a forgotten
    // iMac's group is still there, hidden, until it is deleted, and its last
    // look may still be the selection.
    HomeSidebarRow* chosen = thisMac_->look().selected ? thisMac_ : nullptr;
    // This Mac goes first, then the groups in order of session id; the first selected row found
    // wins.
    for (const auto& [id, group] : groups_)
        if (!chosen) chosen = group->selectedRow();
    // The key holds kind, id and page, as in "1:7:2", so another page of the same iMac gives a new
    // key even if the row stays the same. It is empty when nothing is selected or no shown row is.
    std::optional<std::string> choice;
    if (facts.selection && chosen)
        choice = std::to_string(int(facts.selection->kind)) + ":" + std::to_string(facts.selection->id) + ":" +
                 std::to_string(int(facts.selection->page));
    pill_->follow(chosen, choice);
}

}  // namespace tarnwick

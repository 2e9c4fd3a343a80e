#pragma once
// One row of the home sidebar: an icon on a small tile, a title, an optional
// detail line under it and an optional status dot at the trailing edge (it
// blooms and rings as the session goes live and breathes while it waits); 40
// tall with a detail, 28 without; a new detail swaps in with the kit's text
// swap. A selected row draws its words for the
// sidebar's selection pill behind it. Clicks and the context menu go to the
// owner's callbacks. Main thread only.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "kit/KitLayout.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "kit/StatusMotion.hpp"
#include "ui/home/HomePageIconPop.hpp"
#include "ui/home/HomeStatusLines.hpp"

class QMenu;
class QPainter;

namespace tarnwick {

class StatusMotionView;
class FrameDriver;

// A screen reader reads the row as one button: its title, then its detail;
// selected while it is the row drawn as the selection. Tab reaches it and
// Space or Return press it, as a click does.
class HomeSidebarRow : public QWidget, public SpokenText {
public:
    struct Look {
        IconSource icon{TarnGlyph::display};
        QString title;
        QString detail;
        bool selected = false;
        bool muted = false;
        std::optional<HomeStatusTone> dot;
        bool showsDot = false;
        bool operator==(const Look&) const = default;
    };

    explicit HomeSidebarRow(Look look, QWidget* parent = nullptr);
    ~HomeSidebarRow() override;
    void setLook(const Look& look);
    const Look& look() const { return look_; }
    QString spokenText() const override { return look_.detail.isEmpty() ? look_.title : look_.title + ", " + look_.detail; }
    Kind spokenKind() const override { return Kind::button; }
    bool spokenAsOne() const override { return true; }
    void spokenPress() override {
        if (onClick) onClick();
    }
    std::optional<bool> spokenSelected() const override {
        return standsForPage ? std::optional(look_.selected) : std::nullopt;
    }
    // The row opens a page (its selection shows it), or runs a command (Set up an iMac).
    bool standsForPage = true;

    std::function<void()> onClick;
    // Fills the row's context menu; none: no menu.
    std::function<void(QMenu&)> fillMenu;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The icon's scale now (it pops as the row becomes selected).
    double iconScale() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Dot;
    void placeDot();
    // The width the title and the detail have beside the tile and the dot.
    double wordsWidth() const;
    void fitTip();
    // Draws the detail, or the old one leaving and the new one arriving while they swap.
    void paintDetail(QPainter& p, const QRectF& box, const QFont& font);

    Look look_;
    Dot* dot_ = nullptr;
    StatusMotionView* dotMotion_ = nullptr;  // the bloom, ring and breath around the dot
    PageIconPop pop_;
    std::unique_ptr<FrameDriver> popFrames_;
    // The detail's text swap: the text leaving, since when, and how it moves.
    QString oldDetail_;
    std::optional<double> swapMs_;
    TWKitMove swapMove_;
    std::unique_ptr<FrameDriver> swapFrames_;
};

}  // namespace tarnwick

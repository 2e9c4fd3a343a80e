#pragma once
// The rounded accent pill behind a sidebar list's selected row, sliding from
// row to row with a spring. SidebarPillInstaller is an invisible zero-size
// widget put beside the list: it looks for the list (the nearest
// QAbstractItemView, searching each ancestor's subtree breadth first), up to
// 20 times 50 ms apart, and hands it the selected entry's identity and the
// motion mode. SidebarSelectionPill is the list's one controller (a child
// object with a fixed name, found again by every later install): it turns the
// list's own selection painting off and paints the pill on the list's
// viewport before the rows, so the pill takes no clicks and is not in the
// accessibility tree. Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "kit/qt/FollowedWidget.hpp"
#include "ui/settings/SidebarPillModel.hpp"

class QAbstractItemView;
class QTimer;

namespace tarnwick {

class FrameDriver;

class SidebarSelectionPill : public QObject {
public:
    static constexpr const char* kObjectName = "tarnwick.sidebarSelectionPill";
    // The list's controller, made on first use.
    static SidebarSelectionPill* forView(QAbstractItemView* view);
    ~SidebarSelectionPill() override;

    // The selected entry's identity and the motion mode; then a placement.
    void update(std::optional<std::string> choice, TWKitMotionMode mode, std::optional<double> frozenMs = std::nullopt);
    // Moves, shows or hides the pill for the list's current selection.
    void place();
    const SidebarPillModel& model() const { return model_; }
    // The pill's rectangle drawn now, in viewport coordinates.
    PillRect shownRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SidebarSelectionPill(QAbstractItemView* view);
    void watchModel();
    double now() const;

    QAbstractItemView* view_;
    QPointer<QWidget> viewport_;  // compared without asking the view, which may be going
    SidebarPillModel model_;
    std::optional<std::string> choice_;
    PillPlacement placed_;
    std::optional<double> frozenMs_;
    std::unique_ptr<FrameDriver> frames_;
    QObject* modelWatch_ = nullptr;
};

// The same pill behind a column of row widgets (a sidebar that is no item
// view): a layer under the column's children, taking no clicks, that follows
// the selected row widget. A row that hides takes the pill away until it
// shows again; one that leaves the column (or is destroyed) is let go of.
class SidebarRowsPill : public QWidget {
public:
    explicit SidebarRowsPill(QWidget* column);
    ~SidebarRowsPill() override;
    // The selected row (none: nothing selected) and its entry's identity.
    void follow(QWidget* row, std::optional<std::string> choice);
    PillRect shownRect() const;
    const SidebarPillModel& model() const { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    FollowedWidget row_{this};
    std::optional<std::string> choice_;
    PillPlacement placed_;
    SidebarPillModel model_;
    std::unique_ptr<FrameDriver> frames_;
};

class SidebarPillInstaller : public QWidget {
public:
    static constexpr int kMostAttempts = 20;
    static constexpr int kRetryMs = 50;

    explicit SidebarPillInstaller(QWidget* parent = nullptr);
    // The selected entry's identity (none: nothing selected); starts an install attempt.
    void setChoice(std::optional<std::string> choice);
    // The first item view near `probe`, or none.
    static QAbstractItemView* findTable(QWidget* probe);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void attempt();

    std::optional<std::string> choice_;
    int tries_ = 0;
};

}  // namespace tarnwick

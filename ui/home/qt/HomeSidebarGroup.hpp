#pragma once
// One iMac in the home sidebar: its label row (the disclosure triangle and
// the session's name, state line and dot) and, while open, a row for each of
// its pages. Opening and closing play on the window's motion clock (see
// HomeGroupMotion); the height follows the openness, the page rows fold away
// and unfold with the kit's staggered row motion. Main thread only.

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "kit/qt/MotionWidgets.hpp"
#include "ui/home/HomeGroupMotion.hpp"
#include "ui/home/qt/HomeSidebarRow.hpp"

namespace tarnwick {

class SidebarRowView;

class HomeSidebarGroup : public QWidget {
public:
    static constexpr int kLabelHeight = 40, kPageRowHeight = 28;

    struct Facts {
        HomeSidebarRow::Look label;
        bool liveOrProblem = false;
        std::optional<HomeSelection> selection;
        std::array<QString, 6> pageTitles;
        QString toggleName;   // the triangle's accessible name
        QString forgetTitle;  // the context menu's item
    };

    HomeSidebarGroup(HomeNavigator& navigator, HomeSessionId id, QWidget* parent = nullptr);
    ~HomeSidebarGroup() override;

    HomeSessionId id() const { return id_; }
    void update(const Facts& facts);
    const HomeGroupMotion& motion() const { return motion_; }
    // The page rows' hidden flag as last handed to them.
    bool rowsHidden() const { return rowsHidden_; }
    // The row drawn as the selection (the label or a page row), or none.
    HomeSidebarRow* selectedRow() const;

    std::function<void(const HomeSelection&)> onSelect;
    std::function<void(HomeSessionId)> onForget;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Triangle;
    double now() const;
    TWKitMotionMode mode() const;
    bool frame(double nowMs);
    void place();

    HomeSessionId id_;
    HomeGroupMotion motion_;
    Triangle* triangle_ = nullptr;
    HomeSidebarRow* label_ = nullptr;
    std::array<HomeSidebarRow*, 6> pageRows_{};
    std::array<SidebarRowView*, 6> pageHosts_{};
    QString forgetTitle_;
    bool rowsHidden_ = false;
    double openness_ = 0;
    FrameDriver driver_;
};

}  // namespace tarnwick

#pragma once
// The home window's sidebar: a This Mac section with its row and what it
// sends, an iMacs section with one group per iMac (only once some iMac has a
// receiver) and the row to set up another, and at the foot the garden corner
// with its stage, a hairline and the set-up check button. The owner hands in
// the words and hears the choices. Main thread only.

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "ui/home/qt/HomeSidebarGroup.hpp"

class QLabel;
class QVBoxLayout;

namespace tarnwick {

class SidebarRowsPill;

struct HomeSidebarFacts {
    QString thisMacHeader, iMacsHeader;
    QString thisMacTitle, thisMacSummary;
    std::optional<HomeSelection> selection;
    std::vector<std::pair<HomeSessionId, HomeSidebarGroup::Facts>> groups;  // in list order
    QString setUpTitle;
    std::optional<QString> setupLink;  // none: no link
    QString gardenCaption;
};

class HomeSidebarView : public QWidget {
public:
    // `garden`: the scene of the garden corner, taken over; none: no corner.
    HomeSidebarView(HomeNavigator& navigator, QWidget* garden, QWidget* parent = nullptr);

    void update(const HomeSidebarFacts& facts);
    HomeSidebarGroup* group(HomeSessionId id) const;

    std::function<void(const HomeSelection&)> onSelect;
    std::function<void()> onSetUp;
    std::function<void()> onSetupCheck;
    std::function<void(HomeSessionId)> onForget;

private:
    HomeNavigator& navigator_;
    QLabel* thisMacHeader_ = nullptr;
    QLabel* iMacsHeader_ = nullptr;
    HomeSidebarRow* thisMac_ = nullptr;
    HomeSidebarRow* setUp_ = nullptr;
    QVBoxLayout* groupsLayout_ = nullptr;
    std::map<HomeSessionId, HomeSidebarGroup*> groups_;
    QLabel* gardenCaption_ = nullptr;
    QLabel* setupLink_ = nullptr;
    SidebarRowsPill* pill_ = nullptr;  // the selection behind the rows
};

}  // namespace tarnwick

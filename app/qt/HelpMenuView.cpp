/*
 * Turns a list of help items into menu actions and refills the menu whenever it is about to show.
 */
#include "app/qt/HelpMenuView.hpp"

#include <QAction>
#include <QMenu>

namespace tarnwick {

void fillHelpMenu(QMenu& menu, const std::vector<HelpMenuItem>& items, const std::function<void(HelpAction)>& run) {
    // Clearing first keeps a refill from doubling the items.
    menu.clear();
    for (const auto& item : items) {
        if (!item.action) {
            menu.addSeparator();
            continue;
        }
        auto* action = menu.addAction(QString::fromStdString(item.title));
        action->setObjectName(QString::fromStdString(item.titleKey));
        action->setEnabled(item.enabled);
        // Copied, because `item` is gone by the time the action is triggered.
        const HelpAction which = *item.action;
        QObject::connect(action, &QAction::triggered, [run, which] {
            if (run) run(which);
        });
    }
}

void attachHelpMenu(QMenu& menu, HelpMenuSource source) {
    auto refresh = [&menu, source] {
        if (source.content) fillHelpMenu(menu, source.content(), source.run);
    };
    refresh();
    // With the menu as context the connection ends with it, so the captured reference stays valid.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, refresh);
}

}  // namespace tarnwick

/*
 * Opens a menu bar from the keyboard: the F10 shortcut calls openFirstMenu, which activates the
 * first visible, enabled title that has a menu and, one event-loop turn later, highlights its
 * first usable item.
 */
#include "app/qt/MenuBarKeys.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

namespace tarnwick {

void openFirstMenu(QMenuBar& bar) {
    for (QAction* title : bar.actions()) {
        QMenu* menu = title->menu();
        if (!menu || !title->isVisible() || !title->isEnabled()) continue;
        bar.setActiveAction(title);
        // Once it has opened (its content may be made as it is about to show).
        QTimer::singleShot(0, menu, [menu = QPointer<QMenu>(menu)] {
            // By now the menu may be gone, closed again, or have an item highlighted already; that
            // choice is left as it is.
            if (!menu || !menu->isVisible() || menu->activeAction()) return;
            for (QAction* item : menu->actions())
                if (!item->isSeparator() && item->isVisible() && item->isEnabled()) {
                    menu->setActiveAction(item);
                    return;
                }
        });
        return;
    }
}

void openMenuBarByF10(QWidget& window, QMenuBar& bar) {
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &window);
    f10->setContext(Qt::WindowShortcut);
    QObject::connect(f10, &QShortcut::activated, &bar, [bar = QPointer<QMenuBar>(&bar)] {
        if (bar) openFirstMenu(*bar);
    });
}

}  // namespace tarnwick

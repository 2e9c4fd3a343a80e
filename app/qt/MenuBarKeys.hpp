#pragma once
// A window's menu bar opened with the keys, as desktop apps open theirs: F10
// opens its first menu with the first item highlighted, and Alt with a
// menu's mnemonic opens that menu (Qt's own, from the titles); in an open
// menu the arrows go from item to item and from menu to menu, Return takes
// the item and Escape closes the menu. Main thread only.

class QMenuBar;
class QWidget;

namespace tarnwick {

// F10 anywhere in `window` opens `bar`'s first menu.
void openMenuBarByF10(QWidget& window, QMenuBar& bar);
// Opens `bar`'s first menu that can open, its first item highlighted.
void openFirstMenu(QMenuBar& bar);

}  // namespace tarnwick

#pragma once
// The keyboard page of one iMac: where the pointing device and the keyboard
// are (or the trackpad follow row while the device may move), the key that
// swipes between the iMac's desktops, whether the iMac's keyboard and mouse
// drive this computer with the permissions that still block it, the iMac
// mouse's speed and instant pointer, and this computer's larger pointer and
// smoothing. It keeps no state: it reads its feed on every change and writes
// each choice back at once. Controls are updated in place while the page's
// rows stay the same, so a drag on the slider is never cut. Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "ui/home/HomeKeyboardPage.hpp"
#include "ui/home/qt/HomeDetailPages.hpp"
#include "ui/home/qt/HomeFollowsSession.hpp"

class QComboBox;
class QVBoxLayout;

namespace tarnwick {

class KeyboardMouseSlider;
class KeyboardShareRow;
class SpringSwitch;

// Makes the pointer-home notice row for the device now on the iMac, whether
// it pairs here, and the help to open; none: no row.
using PointerHomeNoticeMaker =
    std::function<QWidget*(PointerHomeNudge::Device device, bool pairs, std::function<void()> showHelp)>;

class HomeKeyboardPage : public HomeCentredPage, public HomeFollowsSession {
public:
    explicit HomeKeyboardPage(HomeKeyboardPageFeed feed, PointerHomeNoticeMaker notice = {}, QWidget* parent = nullptr);
    // Reads the feed again (the feed's watch asks for it after the event
    // loop's turn); rebuilds only when the rows change.
    void refresh();
    void sessionChanged() override { refresh(); }
    const HomeKeyboardFacts& facts() const { return facts_; }
    const HomeKeyboardLayout& layout() const { return layout_; }

private:
    void build();
    void updateControls();
    QString text(const std::string& key) const;
    // The pointer-home notice's place at the top of the page: `row` (none:
    // nothing) in a group of its own.
    void placePointerHomeNotice(QVBoxLayout* column, QWidget* row);
    QWidget* devicesSection();
    QWidget* desktopsSection();
    QWidget* shareSection();
    QWidget* mouseSection();
    QWidget* pointerSection();

    HomeKeyboardPageFeed feed_;
    PointerHomeNoticeMaker notice_;
    HomeKeyboardFacts facts_;
    HomeKeyboardLayout layout_;
    QWidget* holder_ = nullptr;
    QWidget* shown_ = nullptr;
    KeyboardShareRow* shareOff_ = nullptr;
    KeyboardShareRow* shareIMac_ = nullptr;
    QComboBox* swipeKey_ = nullptr;
    KeyboardMouseSlider* speed_ = nullptr;
    SpringSwitch* instant_ = nullptr;
    SpringSwitch* largeCursor_ = nullptr;
    QComboBox* smoothing_ = nullptr;
    std::shared_ptr<void> watch_;
};

}  // namespace tarnwick

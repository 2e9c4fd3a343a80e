#pragma once
// The pointer-home help sheet: the drawing of the device and this computer
// with the link between them, a title, three numbered steps, a note, a link
// that switches between the cable and the Bluetooth way, and Done (Return).
// The trackpad-follow form (`pairs`) names pairing in its title, third cable
// step and note. The way starts from the value given and changes only by the
// link. A window-modal dialog over its parent. Main thread only.

#include <QDialog>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "input/trackpad/TrackpadFollowState.hpp"
#include "kit/MotionPolicy.hpp"

namespace tarnwick {

class KitText;
class PointerHomeConnectionArt;
class TextSwapView;

// The localisation keys the sheet shows for a form and a way.
struct PointerHomeSheetKeys {
    std::string title;
    std::array<std::string, 3> steps;
    // The note is the texts of these keys joined by one space.
    std::vector<std::string> note;
    std::string alternate;
    bool operator==(const PointerHomeSheetKeys&) const = default;

    static PointerHomeSheetKeys make(bool pairs, PointerHomeNudge::ConnectionMethod method);
};

class PointerHomeConnectSheet : public QDialog {
public:
    struct Sources {
        DisplaySenderLanguage language = DisplaySenderLanguage::english;
        bool pairs = false;
        bool arrives = true;
        PointerHomeNudge::ConnectionMethod method = PointerHomeNudge::ConnectionMethod::cable;
        // How the drawing's link swaps (still on a window streamed to the iMac).
        std::function<TWKitMotionMode()> motionMode = [] { return TWKitMotionMode::full; };
        std::function<void()> done = [] {};
    };
    PointerHomeConnectSheet(Sources sources, QWidget* parent);

    PointerHomeNudge::ConnectionMethod method() const { return method_; }
    // The method link's action: the other way.
    void switchMethod();
    const PointerHomeConnectionArt* art() const { return art_; }

private:
    QString text(const std::string& key) const;
    void showTexts();

    Sources sources_;
    PointerHomeNudge::ConnectionMethod method_;
    PointerHomeConnectionArt* art_ = nullptr;
    std::array<KitText*, 3> steps_{};
    KitText* note_ = nullptr;
    TextSwapView* alternate_ = nullptr;
};

}  // namespace tarnwick

#pragma once
// The keyboard page's decisions: which facts it reads (the presentation
// record's where it carries them, the session's otherwise), the blocks and
// rows it shows, the devices row, a permission check's hint line, the
// desktop swipe keys and the mouse speed slider's logarithmic scale. Every
// text is a localisation key; the widgets localise. Pure.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "autoconfig/ConfigurationCheck.hpp"
#include "input/trackpad/TrackpadFollowState.hpp"
#include "kit/KitLayout.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/SharedChoices.hpp"
#include "ui/home/HomePresentation.hpp"

namespace tarnwick {

// One choice of the key that swipes between the iMac's desktops: its stored
// name and the cap of the key held for it on this keyboard.
struct HomeKeyboardSwipeKey {
    const char* tag;
    std::string_view cap;
};
// Option (Alt), Control (Ctrl) and Command (Super), in that order.
const std::array<HomeKeyboardSwipeKey, 3>& homeKeyboardSwipeKeys();

// The choices and facts the page shows as they are read.
struct HomeKeyboardSettings {
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    InputControlRole role = InputControlRole::receiverMaster;
    std::string swipeKey = "option";
    PointerSmoothing smoothing = PointerSmoothing::off;
    bool supportsSmoothing = false;
    bool largeCursor = false;
    HomeMouseState mouse;
    std::optional<PointerHomeNudge::Device> nudgeDevice;
    std::optional<TrackpadFollowFacts> follow;
    bool operator==(const HomeKeyboardSettings&) const = default;
};

// What the session, the service and the pointer-home controller publish now.
struct HomeKeyboardLive : HomeKeyboardSettings {
    bool isConnected = false;
    std::vector<ConfigurationCheck> checks;  // the session's whole set-up check list
    bool operator==(const HomeKeyboardLive&) const = default;
};

// The mouse as the session's own fields tell it: the person's choices where
// made, else what the iMac reported.
HomeMouseState homeMouseState(bool speedSupported, bool instantSupported, std::optional<double> chosenGain,
                              double reportedGain, std::optional<bool> instantChoice, bool reportedInstant, bool paused);

// The facts one redraw of the page reads.
struct HomeKeyboardFacts : HomeKeyboardSettings {
    bool connected = false;
    std::vector<ConfigurationCheck> inputChecks;
    bool operator==(const HomeKeyboardFacts&) const = default;

    // The follow facts say the trackpad or mouse may be moved.
    bool canFollow() const { return follow && follow->canMove; }
};

// With a presentation, each fact it carries replaces the live one (an absent
// `nudge` means no device, whatever the controller says).
HomeKeyboardFacts homeKeyboardFacts(const HomeKeyboardLive& live, const HomePresentation* presentation);

// The devices row without the follow row.
struct HomeKeyboardDeviceRow {
    enum class Tone { ok, off };
    TarnGlyph glyph = TarnGlyph::trackpad;
    std::string nameKey;
    std::string whereKey;
    Tone tone = Tone::ok;
    bool howButton = false;  // "sender.pointer_home.how", opening the help
    bool operator==(const HomeKeyboardDeviceRow&) const = default;
};
HomeKeyboardDeviceRow homeKeyboardDeviceRow(std::optional<PointerHomeNudge::Device> nudgeDevice);

// One permission check under the sharing choice, as an amber hint line.
struct HomeInputCheckHint {
    enum class Action { none, openOnIMac, openSystemSettings };
    std::string id;
    std::string boldKey;
    std::string textKey;
    std::map<std::string, std::string> values;  // the text's arguments
    std::optional<std::string> buttonKey;
    Action action = Action::none;
    std::optional<TarnPermission> permission;
    bool operator==(const HomeInputCheckHint&) const = default;
};
HomeInputCheckHint homeInputCheckHint(const ConfigurationCheck& check);

// The page's blocks, top to bottom, and which rows each holds.
struct HomeKeyboardLayout {
    bool notice = false;     // the pointer-home notice
    bool followRow = false;  // the follow row in place of the devices row
    HomeKeyboardDeviceRow device;
    std::optional<std::string> devicesFooter;
    std::optional<std::string> shareFooter;
    InputControlRole shareSelected = InputControlRole::off;  // off or receiverMaster
    std::vector<HomeInputCheckHint> checkHints;
    bool speedRow = false;
    std::string speedNoteKey;
    bool speedEnabled = false;
    double speedPosition = 0.5;
    bool instantRow = false;
    bool instantFirst = false;
    bool pausedPill = false;  // the amber pill in place of the switch, and the hint under it
    bool smoothingRow = false;
    bool mouseSection() const { return speedRow || instantRow; }
    bool operator==(const HomeKeyboardLayout&) const = default;
};
HomeKeyboardLayout homeKeyboardLayout(const HomeKeyboardFacts& facts);

// The slider's position (0 … 1) of a mouse gain: 0.25 at the left end, 1 in
// the middle and 2 at the right, on a logarithmic scale; and back.
double mouseSpeedPosition(double gain);
double mouseGainForPosition(double position);

// What the page reads and writes for one session, and its watch.
struct HomeKeyboardPageFeed {
    std::function<HomeKeyboardLive()> live;
    // The home window's record of the session; none: the live facts.
    std::optional<HomePresentation> presentation;
    std::function<void(InputControlRole)> setRole;
    std::function<void(const std::string& tag)> setSwipeKey;
    // Stores the gain and sends the iMac its mouse settings.
    std::function<void(double gain)> setMouseGain;
    std::function<void(bool)> setInstantPointer;
    // Stores the larger pointer for every session and applies it to this one.
    std::function<void(bool)> setLargeCursor;
    std::function<void(PointerSmoothing)> setSmoothing;
    std::function<void(TarnPermission)> openOnIMac;
    std::function<void(TarnPermission)> openSystemSettings;
    std::function<void()> openPointerHomeHelp;
    std::function<void()> retryTrackpadMove;
    // Opens the desktop's display settings; `opened` (main queue) says whether some did.
    std::function<void(std::function<void(bool opened)>)> openDisplaysSettings;
    // The returned object ends the watch when dropped.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watch;
};

}  // namespace tarnwick

#pragma once
// What the display page of an iMac decides, apart from its widgets: the
// phase-derived switches (arriving, controls on), the kind and text of the
// header's second line, the pending pick of an arrangement that waits for the
// segments' motion before the session applies it, the brightness slider's
// fill as the controls come and go, and the brightness "follows" menu.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "display/ColourProfile.hpp"
#include "display/DisplayGeometry.hpp"
#include "kit/KitTokens.hpp"
#include "kit/MotionPolicy.hpp"
#include "links/TransportKind.hpp"
#include "platform/Clock.hpp"
#include <filesystem>
#include "protocol/SharedChoices.hpp"
#include "ui/home/HomeLightSection.hpp"
#include "ui/home/HomePresentation.hpp"
#include "ui/panel/PanelPhase.hpp"
#include "ui/settings/DisplaySettingsSnapshot.hpp"

namespace tarnwick {

// The facts of one session the display page shows, read again on each change.
struct HomeDisplayFacts {
    std::string name;
    // problem when the session has a cable issue, else its panel phase.
    PanelPhase phase = PanelPhase::idle;
    bool waitingAtCable = false;
    std::string statusLine;  // the general header status
    TransportKind transport = TransportKind::thunderboltBridge;  // the link the session uses
    bool updating = false;   // the iMac app is being updated for this session
    bool locked = false;     // the iMac reports its screen locked
    bool thunderboltNotHolding = false;
    std::optional<std::string> model;  // the iMac's model identifier
    int64_t panelWidth = 0, panelHeight = 0;
    DisplayCapturePreset preset = DisplayCapturePreset::standard1440p;
    std::optional<double> refreshHz;  // the session's virtual display, when it has one
    double presetRefreshHz = 60;      // the refresh the session would choose
    DisplayCaptureSource source = DisplayCaptureSource::desktopMirror;
    std::optional<DisplayMode> displayMode;
    bool lidHolds = false;
    bool sunriseOn = true;
    DisplaySettingsSnapshot snapshot;
    ColourProfileChoice colourProfile;
    bool ownProfileMatches = false;
    bool colourMenuEnabled = true;
    double brightness = 1;
    LightMode brightnessMode = LightMode::manual;
    bool supportsRoomLight = false;
    HomeLightFacts light;  // the colour and edges and the sunrise sections
    bool operator==(const HomeDisplayFacts&) const = default;
};

// The facts a presentation carries, over the session's: its phase (leaving
// and ready on the cable wait at the cable), name, status, model, panel size,
// refresh, arrangement, display settings and the light section's follows.
HomeDisplayFacts homeDisplayFacts(HomeDisplayFacts facts, const HomePresentation& presentation);

// The page's phase: problem while the session has a cable issue, else the
// session's own phase.
PanelPhase homeDisplayPhase(PanelPhase sessionPhase, bool cableIssue);

struct HomeDisplaySwitches {
    bool live = false;
    bool waitingAtCable = false;
    bool arriving = false;
    bool controlsEnabled = false;
    bool operator==(const HomeDisplaySwitches&) const = default;
};
// Live: controls on. Otherwise arriving while connecting or waiting at the
// cable; the controls are on only with the window's presentation of the
// session and while it is not arriving.
HomeDisplaySwitches homeDisplaySwitches(PanelPhase phase, bool waitingAtCable, bool hasPresentation);

// The header's second line; the value is the key of its text swap.
enum class HomeHeaderLine { status = 0, readyOnCable = 1, live = 2, updating = 3 };
HomeHeaderLine homeHeaderLine(bool updating, bool live, bool arriving);

// The picture size of a capture preset.
ResolutionMenu::Size capturePresetSize(DisplayCapturePreset preset);

// The live line: locked, the adapter that fell back to USB, or the model with
// the picture size and the refresh rounded half away from zero.
std::string homeLiveLineText(const HomeDisplayFacts& facts, DisplaySenderLanguage language);
// The whole second line for its kind.
std::string homeHeaderLineText(const HomeDisplayFacts& facts, const HomeDisplaySwitches& switches,
                               DisplaySenderLanguage language);

// The arrangement just picked: while live on a window that is not the one
// streamed to the iMac, the pick shows at once and is applied once the
// segments' motion is over (240 ms under reduce motion, else 360 ms); a later
// pick within that time replaces it. Otherwise it is applied at once.
class HomeUseAsPick {
public:
    static constexpr double kDelaySeconds = 0.36, kReducedDelaySeconds = 0.24;

    HomeUseAsPick(Clock clock, std::function<void(DisplayMode)> apply);
    void choose(DisplayMode mode, bool live, bool streamedWindow, bool reduceMotion);
    // The pick waiting to be applied.
    std::optional<DisplayMode> pending() const { return state_->chosen; }
    // What the segments show: the pending pick, else the session's mode.
    DisplayMode shown(std::optional<DisplayMode> current) const;

private:
    struct State {
        std::optional<DisplayMode> chosen;
        uint64_t generation = 0;
    };
    Clock clock_;
    std::function<void(DisplayMode)> apply_;
    // Shared with a waiting apply, which outlives a page that went.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The slider's fill as the controls come (fill after 300 ms over 700 on the
// out curve) and go (drain over 400 on the soft curve); under reduce motion
// 240 ms on inOut both ways; on the streamed window it jumps.
class HomeBrightnessFill {
public:
    void start(bool enabled, TWKitMotionMode mode, double nowMs);
    double fill(bool enabled, double nowMs) const;
    // The fill still moves at `nowMs`.
    bool moving(double nowMs) const;

private:
    struct Track {
        double startMs = 0;
        int delayMs = 0;
        TWKitTiming timing;
        bool draining = false;
    };
    std::optional<Track> track_;
};

// What the brightness follows as the menu shows it, and the light mode a pick sets.
BrightnessRowModel::Follows homeBrightnessFollows(LightMode mode, bool supportsRoomLight);
std::vector<BrightnessRowModel::Follows> homeBrightnessFollowsChoices(bool supportsRoomLight);
LightMode lightModeFor(BrightnessRowModel::Follows follows);
const char* followsTitleKey(BrightnessRowModel::Follows follows);

// The colour profile menu's title of a choice; a custom file shows its read
// name, else its file name.
std::string colourChoiceTitle(const ColourProfileChoice& choice, const std::optional<std::string>& customName,
                              DisplaySenderLanguage language);

}  // namespace tarnwick

namespace tarnwick {

// The name of the custom colour profile in use, read from its file off the
// main thread: a read that comes back after the choice moved on is dropped.
class HomeCustomProfileName {
public:
    // The session's choice as it stands; gives the file to read when the
    // custom file changed (the old name is gone then).
    std::optional<std::filesystem::path> choiceIs(const ColourProfileChoice& choice);
    // A read finished: kept only while the choice still names that file.
    void read(const std::filesystem::path& file, std::optional<std::string> name);
    const std::optional<std::string>& name() const { return name_; }

private:
    std::optional<std::filesystem::path> file_;
    std::optional<std::string> name_;
};

// What the display page reads and does through the app: the session's facts
// and the language (read again on each change the watch reports), and the
// session's and the window's operations.
struct HomeDisplayPageFeed {
    std::function<HomeDisplayFacts()> facts;
    std::function<DisplaySenderLanguage()> language;
    // The returned object ends the watch when dropped.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watch;
    std::function<void(DisplayMode)> chooseDisplayMode;
    // Reads the captured display's mode and profile again.
    std::function<void()> updateSnapshot;
    // Sets the capture preset and applies it to a connected session.
    std::function<void(DisplayCapturePreset)> choosePreset;
    std::function<void(const ColourProfileChoice&)> chooseColourProfile;
    std::function<void(double level)> setBrightness;
    std::function<void(bool editing)> setEditingBrightness;
    std::function<void(LightMode)> setBrightnessMode;
    // Opens the desktop's display settings; `opened` (main queue) says whether some did.
    std::function<void(std::function<void(bool opened)>)> openDisplaysSettings;
    // Where the iMac's display stands to this screen while nothing on this
    // X server can move it; none while something can, or without a display.
    std::function<std::optional<DisplaySide>()> fixedDisplayPlace;
    // Reads the description of a profile file off the main thread and hands
    // it to `named` on the main thread (none: the file is no display profile).
    std::function<void(const std::filesystem::path&, std::function<void(std::optional<std::string>)> named)>
        readProfileName;
    // Whether any session of the service streams; the arrangement row carries it.
    std::function<bool()> anySessionStreaming;
    // Calls back when a display's colour profile changed (none: no watch).
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchProfiles;
    Clock clock;
    // The system-wide reduce-motion setting (none: the window's); the drawn
    // sunrise plays only without it. The page's other motions follow its window.
    std::function<bool()> reduceMotion;
    HomeLightActions light;
    // The window's record of the session (fixture pictures); none in the app.
    std::optional<HomePresentation> presentation;
    // The page is reached as its session's stream ended: waiting at the
    // cable, the drawn displays start with their sunset.
    bool arrivedFromLive = false;
};

}  // namespace tarnwick

namespace tarnwick {
// What the header says when Arrange… opens no display settings: that the
// display's place is fixed on this server, and where it stands, when
// nothing here can move it (`fixed`); else how to arrange the displays.
std::string arrangeNoteKey(std::optional<DisplaySide> fixed);

// A level 0...1 as a whole percentage, halves away from zero: "57%".
std::string homePercentText(double level);
}  // namespace tarnwick

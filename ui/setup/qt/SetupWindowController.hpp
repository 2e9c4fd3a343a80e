#pragma once
// The setup walk's windows: one top-level per identifier ("mac-setup" for the
// walk, "mac-setup-extra-…" for a standalone extra), made once, hidden when put
// away and reused by the next open with fresh content. Each window is 520 wide
// and follows the height its page asks for, held still for 1.0 s after a page
// change, on the kit's window height spring (a jump under reduce motion).
// Closable only, titled "sender.setup.title" for the desktop's window bar;
// Escape is the close control. Main queue only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/WindowHeightMotion.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/setup/CableCodeCard.hpp"
#include "ui/setup/SetupArtMemory.hpp"
#include "ui/setup/SetupDrawnPage.hpp"
#include "ui/setup/SetupViewMemory.hpp"
#include "ui/setup/SetupAssistant.hpp"
#include "ui/setup/SetupExtras.hpp"
#include "ui/setup/SetupIntroTexts.hpp"
#include "ui/setup/SetupPageModel.hpp"
#include "ui/setup/SetupPointerHomeOffer.hpp"
#include "ui/setup/SetupTrackpadPage.hpp"
#include "ui/setup/SetupResume.hpp"

class QString;
class QWidget;

namespace tarnwick {

class SetupHoldCoordinator;
class SetupPageActions;
class SetupPageChanges;
class SetupPageHeights;

class SetupWindowController : public std::enable_shared_from_this<SetupWindowController> {
public:
    static constexpr const char* macSetup = "mac-setup";
    static constexpr const char* extraPrefix = "mac-setup-extra-";
    static constexpr int width = 520;
    static constexpr int height = 420;
    static constexpr int tallHeight = 480;

    struct Ports {
        std::shared_ptr<UserDefaults> defaults;
        std::function<MotionWindow::Sources()> motionSources;
        std::function<std::string(const std::string& key, const LocalizationArguments& args)> text;
        std::function<bool()> reduceMotion;
        // The walk's hooks for a new walk model, acting for the iMac with that
        // key (none: the first session's).
        std::function<SetupAssistant::Hooks(const std::optional<std::string>& imacKey)> walkHooks;
        // The walk window was put away: the pairing-code presenter's walk-closed
        // step and the end of the walk's iMac looking.
        std::function<void()> walkClosed;
        // Put away unfinished: the active iMac keys become declined.
        std::function<void()> walkDismissed;
        // Finished: the walk entries' world stores the walk's version and
        // forgets the active keys; the finished signal goes out.
        std::function<void()> walkFinished;
        // The walk's own finish (done, the pointer-home page's done): the
        // walk's completion goes out on the app's notification centre.
        std::function<void()> walkDidComplete;
        // Runs a block on the main queue after some seconds.
        std::function<void(double seconds, std::function<void()> block)> after;
        HeightMotionTimer heightTimer;
        // Shown above the welcome step's buttons (the terms line).
        std::function<QWidget*()> welcomeExtra;
        // The extras' hooks for an iMac (none: the first session's).
        std::function<SetupExtrasHooks(const std::optional<std::string>& imacKey)> extrasHooks;
        // The walk page's reach beyond the walk: https pages, the VPN's
        // settings, a relaunch, the cable page's settings button title and the
        // display mode chosen for the walk's iMac.
        std::function<void(const std::string& url)> openWeb;
        std::function<void()> openVPNSettings;
        std::function<void()> relaunch;
        std::function<std::string(SetupAssistant::CableStep step)> cableActionTitle;
        std::function<void(const std::optional<std::string>& imacKey, const std::string& arrangement)> chooseDisplayMode;
        std::function<std::string()> today;
        // Screen recording as this process can use it (none: granted), and as
        // a fresh copy of the app reads it, answered later on the main queue.
        std::function<bool()> screenRecordingGranted;
        std::function<void(std::function<void(std::optional<bool> granted)> answer)> freshScreenRecording;
        // The walk window sits on a streamed display: its pages change at once
        // (none: the walk window's own motion context says).
        std::function<bool()> streamedWindow;
        // The pointer-home offer at the walk's end: the device the iMac's
        // pointer drives the walk's session with (none: no offer), its help
        // method, and what the offer's trackpad page reads of the world.
        // Each is asked for the walk's iMac key (none: the first session's).
        using IMacKey = std::optional<std::string>;
        std::function<std::optional<PointerHomeNudge::Device>(const IMacKey&)> pointerHomeDevice;
        std::function<PointerHomeNudge::ConnectionMethod(const IMacKey&)> pointerHomeMethod;
        std::function<SetupTrackpadLiveSources(const IMacKey&)> trackpadSources;
        // The language of the pages that look their texts up themselves.
        std::function<DisplaySenderLanguage()> language;
        // The VPN in use as the cable page names it (none: no VPN known).
        std::function<SetupVPNTexts()> vpnTexts;
        // Calls back after each change of the cable the walk reads: the cable
        // page reads it at once rather than at its next pass (none: never).
        std::function<Subscription(std::function<void()> changed)> watchCable;
    };
    using ContentBuilder = std::function<QWidget*()>;

    static std::shared_ptr<SetupWindowController> make(Ports ports);
    ~SetupWindowController();

    QWidget* openWindow(const std::string& identifier, bool tall, std::function<void()> onDismiss,
                        const ContentBuilder& content);
    // `imacKey`: the key of the walk's iMac, for its extras (none: the first session's).
    QWidget* showMacSetup(std::optional<SetupResume::Plan> plan, std::optional<std::string> imacKey = std::nullopt);
    // One extra in its own window "mac-setup-extra-<extra>", with a controller
    // of its own that starts with just that extra.
    QWidget* showExtra(SetupExtra extra, const std::optional<std::string>& imacKey = std::nullopt);
    // A standalone window of one extra with its own controller (made standalone,
    // started, with just that extra remaining): the live extras page, closed by
    // its cancel and its done. `text` none: the controller's own texts.
    QWidget* openExtraWindow(const std::string& identifier, SetupExtrasHooks hooks, SetupExtra extra,
                             std::function<std::string(const std::string&, const LocalizationArguments&)> text = nullptr);
    void closeWindow(const std::string& identifier);
    // The window under the identifier, also when hidden; null when none was made.
    QWidget* window(const std::string& identifier) const;
    bool isVisible(const std::string& identifier) const;
    void bringForward(const std::string& identifier);
    // The windows' title follows the language.
    void retitle();

    void holdPageHeight(const std::string& identifier);
    void requestContentHeight(const std::string& identifier, double contentHeight);
    void setContentHeight(const std::string& identifier, double contentHeight);

    // The walk window's model, while it shows one.
    SetupAssistant* walk() const { return walk_.get(); }
    // The key of the iMac the open walk sets up (none: no walk, or the first session's).
    std::optional<std::string> walkIMacKey() const { return walk_ ? walkKey_ : std::nullopt; }
    // That iMac was forgotten: its walk ends, closed (no other iMac's state is its own).
    void walkIMacForgotten(const std::string& imacKey);
    // The walk's extras, once its ready step showed them.
    SetupExtrasController* walkExtras() const { return walkExtras_.get(); }
    void runDismissHandler(const std::string& identifier);
    void finishMacSetup();
    // The open walk reads the world again at once (a pairing code came).
    void refreshWalk();
    // The app turned active: after the walk sent the person to the settings,
    // they are back.
    void applicationBecameActive();
    // One pass of the walk's step watch (the page's own 1 s timer runs it).
    void watchStep();
    // The state the walk page is drawn from.
    std::optional<SetupPageState> walkPageState() const;
    // What the walk page on screen shows (its key, height, terms, progress, slots).
    std::optional<SetupDrawnPage> drawnPage() const;
    // The walk's pointer-home offer, while the walk is open.
    const SetupPointerHomeOffer& pointerHomeOffer() const { return pointerHomeOffer_; }
    // The ready step's primary: the pointer-home offer when it can be made,
    // else the finish.
    void finishOrOfferPointerHome();
    // The offer page's done: the walk finishes unless its link cannot pass
    // pairing, which takes it back to pairing with nothing stored.
    void finishPointerHomeOffer();

private:
    explicit SetupWindowController(Ports ports);
    QWidget* makeWindow(const std::string& identifier, int contentHeight);
    QString windowTitle() const;
    void setContent(QWidget* window, QWidget* content);
    QWidget* makeWalkPage();
    // The texts of the intro on screen; none while the steps show.
    std::optional<SetupIntroTexts> shownIntroTexts() const;
    // The height the walk's screen asks: the offer, an intro or the step page.
    std::optional<int> walkScreenHeight() const;
    // The walk's ready step: its extras controller, started once.
    void startWalkExtras();
    void dropWalkExtras();
    // The first extra the walk still offers, while its ready step shows.
    std::optional<SetupExtra> pendingWalkExtra() const;
    void macSetupDismissed();
    // The walk moved or changed: its page changes through the page-change
    // machine, which draws it (`drawWalk`) when the old page has left.
    void redrawWalk();
    void drawWalk();
    int shownStep() const;
    // The walk window sits on a display that is streamed to an iMac.
    bool walkWindowStreamed() const;
    void makePageChanges();
    SetupPageState walkPageStateFor(int step) const;
    SetupDrawnPage drawnPageOf(const SetupPageState& state) const;
    // What a pass of the watch compares: the page state and the drawn page.
    std::optional<std::pair<SetupPageState, SetupDrawnPage>> shownPage() const;
    void scheduleWatch(double seconds);
    // The cable step's reading of the world: the walk reads the cable, and a
    // cable that came right takes its problem away.
    void readCableStep();
    void cableChanged();
    bool screenRecordingGranted() const;
    // The screen-recording page's case as the walk reads it now.
    SetupScreenRecordingPage screenRecordingPage() const;
    void askFreshCopy();
    void refreshPointerHomeOffer();
    QWidget* makePointerHomePage();

    struct HeightMotion {
        QWidget* window = nullptr;
        std::shared_ptr<WindowHeightMotion> motion;
        double target = 0;
    };

    Ports ports_;
    std::map<std::string, QWidget*> windows_;
    std::map<std::string, std::function<void()>> dismissHandlers_;
    std::map<std::string, HeightMotion> heightMotions_;
    std::shared_ptr<SetupPageHeights> heights_;
    std::unique_ptr<SetupAssistant> walk_;
    std::shared_ptr<SetupExtrasController> walkExtras_;
    SubscriptionSet walkExtrasWatch_;
    std::optional<SetupExtra> offeredExtra_;  // logged once per extra
    std::optional<std::string> walkKey_;
    std::shared_ptr<SetupHoldCoordinator> holds_;
    std::shared_ptr<CableCodeCache> codeCache_ = std::make_shared<CableCodeCache>();
    std::shared_ptr<SetupArtMemory> artMemory_ = std::make_shared<SetupArtMemory>();  // the walk page's drawing
    std::shared_ptr<SetupViewMemory> motionMemory_ = std::make_shared<SetupViewMemory>();  // its parts' motion
    uint64_t walkGeneration_ = 0;
    std::unique_ptr<SetupPageActions> actions_;
    std::unique_ptr<SetupPageChanges> changes_;
    double discoveryElapsed_ = 0;
    std::string arrangement_ = "Extend";
    // The step whose move the watch saw allowed on its last pass.
    std::optional<int> allowedStep_;
    int watchedStep_ = -1;
    // The step the watch's last pass saw: a pass on another step enters it.
    int enteredStep_ = -1;
    int probeTick_ = 0;
    // The code the walk's pairing page last showed (logged once per code).
    std::string shownCode_;
    std::string shownFinishCaption_;  // the key the finish pill read last (logged once a change)
    int loggedStep_ = -1;
    // What the page on screen was drawn from: a pass of the watch that reads
    // anything else draws the page again.
    std::optional<std::pair<SetupPageState, SetupDrawnPage>> drawnShown_;
    std::string loggedTitle_;  // the title key of the page last drawn
    void logDrawnTitle();
    SetupPointerHomeOffer pointerHomeOffer_;
    Subscription cableWatch_;
};

}  // namespace tarnwick

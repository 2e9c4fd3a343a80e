#pragma once
// Watch on iMac in the running app: the one coordinator and the watch
// commands, each session's watch relay and the session port the coordinator
// drives it through, the Ctrl+Alt+Super+W hot key (only with the switch on), and the
// panel's watch card and actions. Main queue only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "input/watch/ProtectedVideoNotice.hpp"
#include "input/watch/WatchCommands.hpp"
#include "platform/Published.hpp"
#include "input/watch/WatchOnIMacCoordinator.hpp"
#include "kit/WatchCardContent.hpp"

namespace tarnwick {

class ActiveWindowWatch;
class DisplaySenderSession;
class PromptRelayController;
class DesktopVisitController;
class ProtectedVideoNoticeObserver;
class DisplayConfiguration;
class DispatchQueue;
class WatchInputPolicy;
class WatchInputTap;
class WatchSessionController;
class WatchCardWindow;
struct DisplaySenderSessionHost;
struct PanelWatch;
struct ServiceSeams;

// The watch card's texts for a phase, in `language` with the iMac's name in
// them: the floating card's and the menu panel's.
WatchCardContent watchCardContent(WatchViewPhase phase, const std::string& name, DisplaySenderLanguage language);
// What the menu panel shows of a watch: its model, the card's texts and the
// word of the phase's action, when the phase has one.
PanelWatch panelWatch(const WatchViewModel& model, DisplaySenderLanguage language);

class WatchWiring : public std::enable_shared_from_this<WatchWiring> {
public:
    struct Parts {
        // Each session's relay tap over its policy.
        std::function<std::shared_ptr<WatchInputTap>(std::shared_ptr<WatchInputPolicy>)> makeTap;
        // Each session's prompt relay tap over its policy (no watch switch needed); empty: makeTap.
        std::function<std::shared_ptr<WatchInputTap>(std::shared_ptr<WatchInputPolicy>)> makePromptTap;
        // Follows this computer's focus while a relay runs (its changes let go of what the receiver holds).
        std::function<std::unique_ptr<ActiveWindowWatch>(std::function<void()> changed)> watchFocus;
        // Grabs the chord; false when it cannot be had.
        std::function<bool(std::function<void()> pressed)> registerHotKey;
        // Shows the card for a phase and the iMac's name, or puts it away.
        // Empty: the card window on this desktop, once a Qt application runs.
        std::function<void(WatchViewPhase, const std::string& name, bool visible)> presentCard;
    };
    // The app's: the X11 tap and hot key on this desktop.
    static Parts onLinux(std::shared_ptr<DispatchQueue> mainQueue);
    // Wraps the host's streaming binding so that every session gets its relay,
    // and fills the seams' watch port and commands.
    static std::shared_ptr<WatchWiring> make(DisplaySenderSessionHost& host, ServiceSeams& seams, Parts parts);

    const std::shared_ptr<WatchOnIMacCoordinator>& coordinator() const { return coordinator_; }
    WatchCommands& commands() { return *commands_; }
    // The session a panel or home id names, when it is one of the sessions made.
    std::optional<uint64_t> sessionNamed(const std::string& uuid) const;
    std::optional<std::string> uuidOf(uint64_t id) const;

private:
    struct Entry {
        std::weak_ptr<DisplaySenderSession> session;
        std::shared_ptr<WatchSessionController> relay;
        std::shared_ptr<PromptRelayController> prompt;
        std::shared_ptr<DesktopVisitController> visit;
        SubscriptionSet streaming;  // the protected-video notice hears of the session's stream
    };
    class Binding;
    WatchWiring(std::shared_ptr<DispatchQueue> mainQueue, Parts parts);
    void bind(DisplaySenderSessionHost& sessionHost, uint64_t id);
    void attach(uint64_t id, const std::shared_ptr<DisplaySenderSession>& session);
    std::shared_ptr<WatchSessionPort> portFor(uint64_t id);
    std::shared_ptr<PromptRelayController> makePrompt(const std::shared_ptr<DisplaySenderSession>& session);
    std::shared_ptr<DesktopVisitController> makeVisit(const std::shared_ptr<DisplaySenderSession>& session);
    std::shared_ptr<DesktopVisitController> visitOf(uint64_t id) const;
    void receiveQuestion(uint64_t id, const Bytes& payload);
    bool watchRelaying() const;
    std::vector<ProtectedVideoNotice::Stream> protectedVideoStreams();
    std::optional<uint64_t> selectedSession() const;
    std::optional<WatchCommands::SessionState> stateOf(uint64_t id) const;
    void presentQtCard(WatchViewPhase phase, const std::string& name, bool visible);
    void keepPointerOverCard(WatchRect card);

    std::shared_ptr<DispatchQueue> mainQueue_;
    Parts parts_;
    std::shared_ptr<WatchOnIMacCoordinator> coordinator_;
    std::unique_ptr<WatchCommands> commands_;
    std::map<uint64_t, Entry> sessions_;
    uint64_t nextID_ = 0;
    const ServiceSeams* seams_ = nullptr;
    std::shared_ptr<WatchCardWindow> card_;
    std::shared_ptr<ProtectedVideoNoticeObserver> protectedVideo_;
    std::shared_ptr<DisplayConfiguration> displays_;  // made when a stream's bounds are first read
};

}  // namespace tarnwick

#pragma once
// The model side of the pairing-code panel and of the home page's
// blocked-pairing line. The panel follows one session's first pairing and turns
// the transport's enrolment status into the stage its view shows; the line
// gives a block's text, button title and action. Views draw them later; all
// of this runs on the main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "pairing/PairingPolicy.hpp"
#include "pairing/SecureSessionTransport.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class UserDefaults;

// What the panel needs of a sender session; the session implements it.
class PairingPanelSession {
public:
    virtual ~PairingPanelSession() = default;
    virtual PairingPolicy pairingPolicy() = 0;
    // The enrolment status of the session's current transport (notEnrolling without one).
    virtual SecureEnrolmentStatus enrolmentStatus() = 0;
    // Connected or streaming, with an established secure link.
    virtual bool isSecurelyLinked() = 0;
    // Connected or still trying.
    virtual bool isConnectedOrTrying() = 0;
    // Tells auto-connect the person acted on the block, clears the session's
    // published block and its count of stream faults in a row.
    virtual void userActedOnPairing() = 0;
    virtual void connect() = 0;
    // A first pairing runs (the session holds an enrolment identity key).
    virtual bool runsFirstPairing() = 0;
    virtual bool hasConnection() = 0;
    // Confirms the code on the current connection's transport; throws on failure.
    virtual void confirmCodeOnConnection() = 0;
    // Announces a change of the session to its observers.
    virtual void announceChange() = 0;
    virtual void cancelPairingByUser() = 0;
    virtual void teardown(const std::string& reason) = 0;
    // The id that tells this session apart from every other one.
    virtual std::string sessionID() = 0;
};

// What the panel needs of the sender service.
class PairingPanelService {
public:
    virtual ~PairingPanelService() = default;
    // Picks the discovered receiver matching an idle cable session's choice.
    virtual void selectMatchingReceiver(PairingPanelSession& session) = 0;
};

class PairingPanelModel {
public:
    struct Stage {
        enum class Case { code, confirmed, notConfirmed, ready, waiting, failed, paired };
        Case kind = Case::ready;
        std::string text;  // the code text for code, confirmed and notConfirmed

        static Stage of(Case kind, std::string text = {}) { return {kind, std::move(text)}; }
        bool operator==(const Stage&) const = default;
    };

    struct Hooks {
        std::function<PairingPolicy()> policy;
        std::function<SecureEnrolmentStatus()> enrolment;
        std::function<bool()> isEncrypted;
        std::function<bool()> connectionActive;
        std::function<void()> userActed;
        std::function<void()> connect;
        std::function<bool()> confirmCode;
        std::function<void()> cancelPairing;
        std::function<void()> restartPairing;
    };
    // Hooks that hold the session and the service weakly; a hook of a session
    // that is gone answers mandatory / notEnrolling / false or does nothing.
    static Hooks hooksFor(std::weak_ptr<PairingPanelSession> session, std::weak_ptr<PairingPanelService> service);

    PairingPanelModel(std::optional<PairingBlock> block, Hooks hooks);

    // When the panel opens for a session.
    void start();
    // When the person opens the panel from a block; true when the pairing started.
    bool startFromBlock();
    // Recomputes the stage from the hooks.
    void refresh();
    // The person confirmed the code: the confirm hook, then a refresh.
    bool confirm();

    const std::optional<PairingBlock>& block() const { return block_; }
    const Hooks& hooks() const { return hooks_; }
    Published<Stage> stage{Stage::of(Stage::Case::ready)};
    double elapsed = 0;  // counted by the view

private:
    std::optional<PairingBlock> block_;
    Hooks hooks_;
};

// The app-wide keeper of open pairing panels and of the route to the setup
// assistant's pairing step.
class PairingCodePresenter {
public:
    // The session's id (never its address).
    using SessionIdentity = std::string;

    static PairingCodePresenter& shared();

    std::function<bool()> walkOnScreen = [] { return false; };
    std::function<void()> bringWalkForward = [] {};
    bool setupWalkOpen = false;
    std::set<SessionIdentity> showing;
    std::function<void(SessionIdentity)> presentWindow;  // none at start
    std::map<SessionIdentity, std::shared_ptr<PairingPanelModel>> models;

    // What the setup assistant installs: opens (or brings forward) its window
    // "mac-setup" for a session and the service.
    std::function<void(std::weak_ptr<PairingPanelSession>, std::weak_ptr<PairingPanelService>)> showMacSetup;
    // Where the first-run step is recorded (the standard defaults when unset).
    std::shared_ptr<UserDefaults> defaults;

    // Records the first-run step 5 ("pairing") and opens the setup window.
    std::function<void()> makeBringWalkForward(std::weak_ptr<PairingPanelSession> session,
                                               std::weak_ptr<PairingPanelService> service);
    // When the setup window closes: refresh each shown panel, cancel the ones
    // still pairing, and forget them all.
    void dismissAll();
};

inline constexpr std::string_view kFirstRunStepDefaultsKey = "app.tarnwick.preferences.firstRunStep";
inline constexpr int64_t kFirstRunStepPairing = 5;

// True for an IPv4 address (a port allowed) or an IPv6 one (brackets and a
// zone allowed).
bool looksLikeNetworkAddress(std::string_view text);
// The name trimmed, unless that is empty or looks like an address: then the fallback.
std::string friendlyReceiverName(const std::optional<std::string>& name, const std::string& fallback);

// The text lookup of the line's language (the localisation store's, bound to
// the interface language by the caller).
using BlockLineTextLookup =
    std::function<std::string(std::string_view key, const std::map<std::string, std::string, std::less<>>& args)>;

// The home page's line for a pairing block.
struct HomePairingBlockLine {
    enum class Action { openPairing, requestForget, tryAgain };

    PairingBlock block;
    std::string name;  // the receiver's name as the home page knows it
    BlockLineTextLookup localize;
    std::function<void()> openPairing;
    std::function<void()> requestForget;
    std::function<void()> tryAgain;

    std::string_view textKey() const;
    std::string_view buttonTitleKey() const;
    Action action() const;
    std::string text() const;
    std::string buttonTitle() const;
    // Runs the button's action.
    void press() const;
};

}  // namespace tarnwick

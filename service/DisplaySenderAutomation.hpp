#pragma once
// Commands from other programs: "tarnwick://" URLs (handed over by the app
// shell) and the app's launch arguments. Five actions (connect, disconnect,
// snapshot, cabletest, displaymode) and the window routes the shell opens.
// Every outcome is a log line beginning "[automation] "; a command handed
// over by another copy of the app also answers that copy, once, with what it
// came to: done (a line of what it does) or refused (a line naming why).
//
// A command from a URL that acts on an iMac (connect, disconnect,
// displaymode, cabletest) asks the trust question unless the receiver's
// address has been trusted; a URL connect asks before anything is sent to
// the iMac. A snapshot writes into the app's own snapshot folder, or into the
// folder its "out" names once the person allowed that folder (a URL may come
// from any program), and only into a plain folder of this user's.
//
// Lives on the main queue. The connect retry loop keeps itself in the
// service's task slot; every wait is a main-queue timer.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "DisplayShared/SettingsTab.hpp"
#include "links/ConnectionPaths.hpp"
#include "links/PathProbe.hpp"
#include "links/TransportKind.hpp"
#include "protocol/SharedChoices.hpp"
#include "service/AutomationReply.hpp"
#include "service/SessionSelection.hpp"

namespace tarnwick {

class DisplaySenderService;
class DisplaySenderSession;
class UserDefaults;
struct DiscoveredReceiver;

enum class AutomationOrigin { url, launchArgument, retry };

// The trust question: a modal question with an allow and a cancel button and,
// for an IPv4 address, a "remember" box. The app's backend is a Qt dialog.
struct TrustQuestion {
    std::string message;
    std::string informative;
    std::string allowTitle;
    std::string cancelTitle;
    std::optional<std::string> rememberTitle;
    bool operator==(const TrustQuestion&) const = default;
};
struct TrustAnswer {
    bool allowed = false;
    bool remember = false;
};
using TrustPrompt = std::function<TrustAnswer(const TrustQuestion&)>;

struct AutomationWindowRoute {
    enum class Kind { main, panel, about, settings, setup };
    Kind kind = Kind::main;
    SettingsTab tab = SettingsTab::general;
    std::optional<int64_t> step;
    bool close = false;
    bool operator==(const AutomationWindowRoute&) const = default;
};

// The parts of a URL the automation reads.
struct CommandURL {
    std::string scheme;  // lower case
    std::string host;    // lower case; empty when there is none
    CommandParameters parameters;
};

struct AutomationPorts {
    TrustPrompt prompt = [](const TrustQuestion&) { return TrustAnswer{}; };
    // Measures one candidate off the main queue; the answer (a measurement or
    // why it failed) comes back on the main queue.
    using MeasureResult = std::variant<ConnectionMeasurement, std::string>;
    std::function<void(ConnectionCandidate, std::function<void(MeasureResult)>)> measure;
    std::function<std::vector<ConnectionDiagnostics::LocalInterface>()> addressesByInterface =
        [] { return ConnectionDiagnostics::ipv4AddressesByInterface(); };
    std::function<std::map<std::string, ConnectionPathKind>()> interfaceKinds =
        [] { return ConnectionDiagnostics::interfaceKindsByName(); };
    // The local address the routes would send from toward a receiver's address.
    std::function<std::optional<std::string>(const std::string& receiverIP)> sourceAddressToward =
        [](const std::string& receiverIP) { return ConnectionDiagnostics::sourceAddressToward(receiverIP); };
    // The app's own snapshot folder ("snapshots" in the data folder), used when "out" names none.
    std::filesystem::path snapshotFolder;
    // A connect that ends before it dials, in one line for the person.
    std::function<void(const std::string&)> tell = [](const std::string&) {};

    static AutomationPorts onLinux();
};

struct ConnectRequest;

class DisplaySenderAutomation : public std::enable_shared_from_this<DisplaySenderAutomation> {
public:
    static constexpr const char* kTrustPrefix = "app.tarnwick.preferences.urlTrusted.";
    // The actions a URL may name, in the order the unknown-action line lists them.
    static constexpr std::array<std::string_view, 5> kActions = {"connect", "disconnect", "snapshot", "cabletest",
                                                                 "displaymode"};

    static std::shared_ptr<DisplaySenderAutomation> make(std::shared_ptr<DisplaySenderService> service,
                                                         AutomationPorts ports);

    void handleLaunchArguments(const std::vector<std::string>& arguments);
    // The launch arguments of another copy that gave way to this one (its
    // program path left out): read as launch arguments, every time they come.
    void handleHandedOverArguments(const std::vector<std::string>& arguments, AutomationReply reply = {});
    void handleURL(const std::string& url, AutomationReply reply = {});
    void performAction(const std::string& action, const CommandParameters& parameters, AutomationOrigin origin,
                       AutomationReply reply = {});

    static std::optional<CommandURL> parseURL(const std::string& url);
    static std::optional<AutomationWindowRoute> openWindowRoute(const std::string& url);
    static std::pair<std::optional<std::string>, CommandParameters> parseLaunchArguments(
        const std::vector<std::string>& arguments);
    // "snapshots" in the data folder: where window pictures go unless "out" names another.
    static std::filesystem::path defaultSnapshotFolder();
    static bool flagValue(const std::optional<std::string>& value);
    static std::set<std::string> trustedReceivers(const UserDefaults& defaults);
    static bool isIPv4Address(const std::string& text);
    static TransportKind transportKind(const std::string& value);
    // The transport a word names, or none for a word that names none (which
    // transportKind reads as the Thunderbolt bridge).
    static std::optional<TransportKind> namedTransportKind(const std::string& value);
    static std::optional<DisplayCaptureSource> captureSource(const std::string& value);
    static std::optional<DisplayCapturePreset> capturePreset(const std::string& value);
    static bool receiverMatches(const std::string& text, const DiscoveredReceiver& receiver);

    // The trust rule: true when the command may go on (asked when needed).
    // A copy waiting on `answer` hears before the question that the person
    // decides: it does not wait on someone who may take their time.
    bool passesTrust(const std::string& action, const std::string& address, AutomationOrigin origin,
                     AutomationAnswer* answer = nullptr);
    bool confirm(const std::string& action, const std::string& address);

    // What one connect attempt did with the trust check, and the address it approved.
    enum class TrustOutcome { endedBefore, passed, refused };
    using AttemptDone = std::function<void(std::shared_ptr<DisplaySenderSession>, TrustOutcome, std::string approved)>;
    using Answer = std::shared_ptr<AutomationAnswer>;
    // A retry loop answers with its first attempt: refused only for what no
    // later attempt can change (a session or path value that does not read,
    // a session that does not exist, the person's no), which ends the loop.
    void startConnect(const CommandParameters& parameters, AutomationOrigin origin, Answer answer = nullptr);
    // `approved`: an address the loop's person already allowed (asked no more).
    // `inLoop`: an attempt of the retry loop, which goes on after what a later
    // attempt may change.
    void connectOnce(const CommandParameters& parameters, AutomationOrigin origin, std::optional<std::string> approved,
                     AttemptDone done, Answer answer = nullptr, bool inLoop = false);

    DisplaySenderService& service() { return *service_; }
    AutomationPorts& ports() { return ports_; }

private:
    DisplaySenderAutomation(std::shared_ptr<DisplaySenderService> service, AutomationPorts ports);
    void disconnectCommand(const CommandParameters& parameters, AutomationOrigin origin, AutomationAnswer& answer);
    void snapshotCommand(const CommandParameters& parameters, AutomationOrigin origin, AutomationAnswer& answer);
    void cableTestCommand(const CommandParameters& parameters, AutomationOrigin origin, AutomationAnswer& answer);
    void displayModeCommand(const CommandParameters& parameters, AutomationOrigin origin, AutomationAnswer& answer);
    std::optional<std::filesystem::path> snapshotTarget(const CommandParameters& parameters, AutomationOrigin origin,
                                                        AutomationAnswer& answer);
    // The person's answer to pictures in a folder another program named.
    bool confirmSnapshotFolder(const std::filesystem::path& folder);
    // connect steps
    void findReceiver(std::shared_ptr<ConnectRequest> request);
    void waitForReceiver(std::shared_ptr<ConnectRequest> request, int looks);
    void checkTrust(std::shared_ptr<ConnectRequest> request);
    // Asks about `address` unless this attempt or its loop already allowed it.
    bool allowsConnect(ConnectRequest& request, const std::string& address);
    void probePaths(std::shared_ptr<ConnectRequest> request);
    void measureNext(std::shared_ptr<ConnectRequest> request, size_t index);
    void choosePath(std::shared_ptr<ConnectRequest> request);
    void applyToSession(std::shared_ptr<ConnectRequest> request);
    // A session on its link to another receiver leaves it for the one asked;
    // false when it is on this very receiver already (nothing to dial).
    bool leaveOtherReceiver(ConnectRequest& request);
    // Gives the session the address of this machine's interface that reaches
    // its receiver, whatever that interface is called; true when one does.
    bool pickReachingAddress(ConnectRequest& request);
    // "eth0 192.168.1.5, wlp2s0 10.0.0.7": the interfaces a pick looked at.
    std::string interfacesTried() const;
    void retryLoop(std::shared_ptr<struct RetryLoopState> loop);
    void retryAttemptDone(std::shared_ptr<struct RetryLoopState> loop);
    void awaitActivation(std::shared_ptr<struct RetryLoopState> loop, int sleeps);
    void monitorLink(std::shared_ptr<struct RetryLoopState> loop);
    void backOff(std::shared_ptr<struct RetryLoopState> loop, bool tornDownCheck);
    void endLoop(const std::shared_ptr<struct RetryLoopState>& loop);
    void after(double seconds, std::function<void(DisplaySenderAutomation&)> work);

    std::shared_ptr<DisplaySenderService> service_;
    AutomationPorts ports_;
    bool launchHandled_ = false;
};

}  // namespace tarnwick

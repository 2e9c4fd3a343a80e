// The automation's connect action: one attempt (pick or make the session,
// find the receiver, ask the trust question, measure the paths when asked,
// fill the session and start its connect), and the retry loop around it.
// Every step runs on the main queue; waits are main-queue timers.
#include <cmath>

#include "discovery/ReceiverIdentity.hpp"
#include "links/LinkManager.hpp"
#include "links/TarnTransport.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "service/AutomationTaskSlot.hpp"
#include "service/DisplaySenderAutomation.hpp"
#include "service/DisplaySenderService.hpp"
#include "service/SessionActivity.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

// The first look comes at once and 20 waits of 0.3 s follow, so discovery gets about 6 seconds.
constexpr int kReceiverLooks = 21;
constexpr double kReceiverLookInterval = 0.3;
constexpr int64_t kProbeBytes = 16 * 1024 * 1024;
constexpr double kProbeTimeout = 3.0;
constexpr double kProbePause = 0.1;

// The order of the keys is their priority. A key that is present with an empty value still wins,
// so callers test for empty text themselves.
std::optional<std::string> firstPresent(const CommandParameters& p, std::initializer_list<const char*> keys) {
    for (auto k : keys)
        if (auto it = p.find(k); it != p.end()) return it->second;
    return std::nullopt;
}

ConnectionDiagnostics::ReceiverAddresses addressesOf(const DiscoveredReceiver& r) {
    return {r.thunderboltIP, r.usbIP, r.ethernetIP, r.wifiIP, r.networkIP, r.preferredIP, r.resolvedIPv4Addresses};
}

std::string fixed(double value, int digits) { return fmt::format("{:.{}f}", value, digits); }

}  // namespace

// One connect attempt's request and what it found so far.
struct ConnectRequest {
    CommandParameters parameters;
    AutomationOrigin origin = AutomationOrigin::url;
    // The address allowed in an earlier attempt of the same loop; a match with the address about
    // to be dialled skips the question.
    std::optional<std::string> approved;
    DisplaySenderAutomation::AttemptDone done;
    std::shared_ptr<DisplaySenderSession> session;
    std::optional<TransportKind> transport;
    // When set, paths are measured before dialling. findReceiver clears it if the receiver text
    // matches no discovered receiver.
    std::optional<ConnectionPathPreference> path;
    std::optional<std::string> receiverText;
    std::optional<std::string> localText;
    std::optional<DiscoveredReceiver> receiver;
    std::vector<ConnectionCandidate> candidates;
    std::vector<ConnectionMeasurement> measurements;
    std::optional<ConnectionMeasurement> chosen;
    // The last address allowed in this attempt. It can change once, when the chosen path leads to
    // another address, and it is handed back through done.
    std::string approvedAddress;
    std::shared_ptr<bool> cancelled;  // the retry loop's flag, when a loop runs
    DisplaySenderAutomation::Answer answer;  // the asker's, for a command's first attempt
    bool inLoop = false;

    // What no later attempt changes (a value that does not read, a session
    // that does not exist) refuses the command and ends a retry loop; what
    // may change (nothing discovered yet, no path, no address) refuses a
    // single connect, and a loop says it tries again.
    enum class Abort { command, forNow };
    // Logs the line, answers the asker if nobody has yet, and ends the attempt. Within a loop, a
    // forNow abort such as an undiscovered receiver is answered as done with a note about trying
    // again; a command abort is answered as refused.
    void abort(const std::string& line, Abort kind, DisplaySenderAutomation::TrustOutcome outcome,
               const std::string& forTheAsker = {}) {
        automationLog().info("[automation] {}", line);
        const std::string told = forTheAsker.empty() ? line : forTheAsker;
        // The answer is taken out of the request before it is used, so a later step finds null and
        // cannot answer a second time.
        if (auto a = std::exchange(answer, nullptr)) {
            if (inLoop && kind == Abort::forNow) a->done(told + "; trying again every 2 s");
            else a->refused(told);
        }
        // Must be set before finish: the loop's callback runs inside it and reads this flag at
        // once to decide between stopping and backing off.
        if (inLoop && kind == Abort::command && cancelled) *cancelled = true;
        finish(outcome);
    }

    // A cancelled loop's attempt ends at its next step, before it asks or dials.
    bool endIfCancelled() {
        if (!cancelled || !*cancelled) return false;
        if (auto a = std::exchange(answer, nullptr)) a->refused("a later command stopped the connect");
        finish(DisplaySenderAutomation::TrustOutcome::endedBefore);
        return true;
    }

    // Reports the outcome at most once, since done is emptied first. A null session tells the
    // retry loop that nothing was dialled and that it should wait for the next attempt.
    void finish(DisplaySenderAutomation::TrustOutcome outcome, std::shared_ptr<DisplaySenderSession> result = nullptr) {
        if (auto d = std::exchange(done, nullptr)) d(std::move(result), outcome, approvedAddress);
    }
};

// The loop's state between its main-queue steps.
struct RetryLoopState {
    CommandParameters parameters;
    AutomationOrigin origin = AutomationOrigin::url;
    // Number of this loop in the automation slot, by which endLoop recognises whether the slot is
    // still its own.
    uint64_t generation = 0;
    // One flag shared by the loop, the slot and each attempt's request, so setting it through any
    // of them stops the others at their next step.
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    int64_t attempt = 1;
    std::optional<std::string> approved;  // the address the person allowed in this loop
    bool pastTrust = false;
    std::shared_ptr<DisplaySenderSession> session;
    DisplaySenderAutomation::Answer answer;  // the asker's, answered by the first attempt
};

void DisplaySenderAutomation::startConnect(const CommandParameters& parameters, AutomationOrigin origin,
                                           Answer answer) {
    auto& slot = *service_->automationSlot();
    // An earlier loop is cancelled before anything else, for a single connect as well, so that two
    // commands do not compete for a session.
    slot.cancelAndClear();
    const bool retry = flagValue(firstPresent(parameters, {"retry"})) ||
                       flagValue(firstPresent(parameters, {"autoreconnect"})) ||
                       flagValue(firstPresent(parameters, {"auto-reconnect"}));
    if (!retry) {
        // A single connect has nothing to do afterwards, hence the empty callback; the asker hears
        // the result through answer.
        after(0, [parameters, origin, answer](DisplaySenderAutomation& self) {
            self.connectOnce(parameters, origin, std::nullopt, [](auto, auto, auto) {}, answer);
        });
        return;
    }
    auto loop = std::make_shared<RetryLoopState>();
    loop->parameters = parameters;
    loop->origin = origin;
    loop->answer = std::move(answer);
    loop->generation = ++slot.generation;
    // Installed before the first step is queued, because connectOnce takes the cancel flag from
    // the slot and not from the loop.
    slot.cancelled = loop->cancelled;
    after(0, [loop](DisplaySenderAutomation& self) { self.retryLoop(loop); });
}

// Checks the command's own values first, so that a bad session or path is refused before any
// waiting, question or measurement. The request then travels through findReceiver, checkTrust,
// optionally probePaths and choosePath, and applyToSession, and each way out ends in finish.
void DisplaySenderAutomation::connectOnce(const CommandParameters& parameters, AutomationOrigin origin,
                                          std::optional<std::string> approved, AttemptDone done, Answer answer,
                                          bool inLoop) {
    auto request = std::make_shared<ConnectRequest>();
    request->parameters = parameters;
    request->origin = origin;
    request->approved = std::move(approved);
    request->done = std::move(done);
    request->cancelled = service_->automationSlot()->cancelled;
    request->answer = std::move(answer);
    request->inLoop = inLoop;
    using Outcome = TrustOutcome;
    using Abort = ConnectRequest::Abort;
    auto value = firstPresent(parameters, {"session"});
    auto selection = sessionSelection(value, service_->sessions.get().size(), true);
    if (selection.kind != SessionSelection::Kind::one)
        return request->abort(fmt::format("invalid session '{}' — connect aborted", value.value_or("")), Abort::command,
                              Outcome::endedBefore);
    // With no session at all one is made, and the list is read again below because an earlier copy
    // would lack it.
    if (service_->sessions.get().empty()) service_->addSession(TransportKind::networkLink);
    const auto sessions = service_->sessions.get();
    // The index counts from zero and the message from one: index 2 with two sessions is reported
    // as session 3.
    if (selection.index >= sessions.size())
        return request->abort(fmt::format("session {} does not exist — connect aborted", selection.index + 1),
                              Abort::command, Outcome::endedBefore);
    request->session = sessions[selection.index];
    service_->refreshLinks();
    if (auto t = firstPresent(parameters, {"transport"})) request->transport = transportKind(*t);
    if (auto p = firstPresent(parameters, {"path", "connection-path", "connection"})) {
        // Text that does not parse would not parse in a later attempt either, so this abort ends a
        // loop too.
        request->path = connectionPathPreferenceFromTypedText(std::string_view(*p));
        if (!request->path)
            return request->abort(fmt::format("unparseable connection path '{}' — connect aborted", *p), Abort::command,
                                  Outcome::endedBefore);
    }
    request->receiverText = firstPresent(parameters, {"receiver"});
    request->localText = firstPresent(parameters, {"localip", "local-ip"});
    findReceiver(request);
}

// Text other than "auto" is matched against the receivers discovered so far, without waiting, and
// the first match wins. Without a match it is used as an address. Missing text, empty text and
// "auto" all wait for discovery.
void DisplaySenderAutomation::findReceiver(std::shared_ptr<ConnectRequest> request) {
    const auto& text = request->receiverText;
    if (text && !text->empty() && lowerCased(*text) != "auto") {
        for (const auto& r : service_->discoveredReceivers.get())
            if (receiverMatches(*text, r)) {
                request->receiver = r;
                break;
            }
        if (!request->receiver) request->path.reset();  // the text is an address; nothing to measure
        return checkTrust(request);
    }
    waitForReceiver(request, 1);
}

void DisplaySenderAutomation::waitForReceiver(std::shared_ptr<ConnectRequest> request, int looks) {
    if (request->endIfCancelled()) return;
    const auto receivers = service_->discoveredReceivers.get();
    if (!receivers.empty()) {
        // With no name given, the first discovered receiver is taken, even if there are several.
        request->receiver = receivers.front();
        return checkTrust(request);
    }
    if (looks >= kReceiverLooks) {
        ports_.tell("tarnwick: no receiver found on the network — connect aborted (give its address with --receiver)");
        return request->abort("no receiver discovered — connect aborted", ConnectRequest::Abort::forNow,
                              TrustOutcome::endedBefore,
                              "no receiver found on the network — connect aborted (give its address with --receiver)");
    }
    after(kReceiverLookInterval, [request, looks](DisplaySenderAutomation& self) { self.waitForReceiver(request, looks + 1); });
}

// The question comes before any path is measured, so nothing reaches the
// iMac before the person allows it. It names the address the session will
// dial and keep: for a discovered receiver, its address over the session's
// link kind (a record carries several).
void DisplaySenderAutomation::checkTrust(std::shared_ptr<ConnectRequest> request) {
    if (request->endIfCancelled()) return;
    std::string address;
    if (request->receiver)
        address = request->receiver->address(request->transport.value_or(request->session->link.transportKind.get()));
    else if (request->receiverText) address = *request->receiverText;
    // A refusal is reported as its own outcome, which ends a retry loop; asking again every few
    // seconds would defeat the person's answer.
    if (!allowsConnect(*request, address)) return request->finish(TrustOutcome::refused);
    // Measuring needs both a discovered receiver and a wanted path. Otherwise the session is
    // filled straight from what is known.
    if (request->receiver && request->path) return probePaths(request);
    applyToSession(request);
}

bool DisplaySenderAutomation::allowsConnect(ConnectRequest& request, const std::string& address) {
    // Two earlier consents count: one from a previous attempt of the loop, and one given earlier
    // in this attempt. Both hold for exactly that address, so a path to a different address of the
    // same receiver goes through passesTrust again.
    const bool alreadyAllowed = (request.approved && *request.approved == address) ||
                                (!request.approvedAddress.empty() && request.approvedAddress == address);
    if (!alreadyAllowed && !passesTrust("connect", address, request.origin, request.answer.get())) {
        const std::string line = fmt::format("connect to {} cancelled by the user", address);
        automationLog().info("[automation] {}", line);
        if (auto a = std::exchange(request.answer, nullptr)) a->refused(line);
        return false;
    }
    // Recorded on every success, also when no question was asked, because applyToSession dials
    // this value and the loop remembers it.
    request.approvedAddress = address;
    return true;
}

namespace {

std::string noWorkingPathLine(const ConnectRequest& request) {
    const auto& text = request.receiverText;
    const bool named = text && !text->empty() && lowerCased(*text) != "auto";
    // Without a typed name the receiver must be set. That holds here, since measuring starts only
    // with a discovered receiver.
    return fmt::format("no working path to {} — connect aborted", named ? *text : request.receiver->receiverName);
}

}  // namespace

void DisplaySenderAutomation::probePaths(std::shared_ptr<ConnectRequest> request) {
    auto interfaces = ports_.addressesByInterface();
    // A local address given by the person narrows the measurement to its interface. If no
    // interface has it, no candidates remain and the attempt aborts below.
    if (request->localText && !request->localText->empty())
        std::erase_if(interfaces, [&](const auto& e) { return e.ip != *request->localText; });
    for (const auto& c : ConnectionDiagnostics::candidates(addressesOf(*request->receiver), interfaces, ports_.interfaceKinds()))
        if (admits(*request->path, c.kind)) request->candidates.push_back(c);
    if (request->candidates.empty()) {
        automationLog().info("[automation] no connection candidates for path '{}'", toString(*request->path));
        // The outcome is passed although nothing was dialled: the person did allow the address, so
        // a loop keeps that consent for its next attempt.
        return request->abort(noWorkingPathLine(*request), ConnectRequest::Abort::forNow, TrustOutcome::passed);
    }
    measureNext(request, 0);
}

// Measures the candidates one after another. The next probe starts from the result of the one
// before, after a short pause, so they do not compete for bandwidth and spoil each other's
// figures.
void DisplaySenderAutomation::measureNext(std::shared_ptr<ConnectRequest> request, size_t index) {
    if (request->endIfCancelled()) return;
    if (index >= request->candidates.size()) return choosePath(request);
    const auto candidate = request->candidates[index];
    // A result may arrive after the automation is gone. The weak pointer keeps the probe from
    // extending its life, and the attempt then ends silently.
    std::weak_ptr<DisplaySenderAutomation> weak = weak_from_this();
    ports_.measure(candidate, [weak, request, index, candidate](AutomationPorts::MeasureResult result) {
        auto self = weak.lock();
        if (!self) return;
        // Text in the result means the probe failed. It is logged and skipped, and the attempt
        // fails only if no usable measurement remains at the end.
        if (auto* failure = std::get_if<std::string>(&result)) {
            automationLog().info("[automation] probe {} via {} unavailable: {}", toString(candidate.kind),
                                 candidate.localInterfaceName, *failure);
        } else {
            const auto& m = std::get<ConnectionMeasurement>(result);
            automationLog().info("[automation] probe {} via {} ({}): {} Gbit/s, {} ms", toString(candidate.kind),
                                 candidate.localInterfaceName, candidate.localIP, fixed(m.throughputGbps, 3),
                                 fixed(m.connectLatencyMilliseconds, 2));
            request->measurements.push_back(m);
        }
        self->after(kProbePause, [request, index](DisplaySenderAutomation& s) { s.measureNext(request, index + 1); });
    });
}

void DisplaySenderAutomation::choosePath(std::shared_ptr<ConnectRequest> request) {
    auto best = ConnectionDiagnostics::bestMeasurement(request->measurements, *request->path);
    if (!best) {
        automationLog().info("[automation] no working path for '{}'", toString(*request->path));
        return request->abort(noWorkingPathLine(*request), ConnectRequest::Abort::forNow, TrustOutcome::passed);
    }
    TarnTransport::EnvironmentMap environment;
    // The variable is copied only when it is set, so unset and empty remain different for the
    // check that reads the map.
    if (auto v = Environment::get("TK_USB_ADAPTIVE_BANDWIDTH")) environment["TK_USB_ADAPTIVE_BANDWIDTH"] = *v;
    // The best measurement is a starting point: cableChoice sees all of them and may return
    // another, and from here on its result counts.
    auto chosen = LinkManager::cableChoice(request->measurements, *best,
                                           TarnTransport::usbAdaptiveBandwidthForced(environment));
    automationLog().info("[automation] chose {} via {} ({} Gbit/s)", toString(chosen.candidate.kind),
                         chosen.candidate.localInterfaceName, fixed(chosen.throughputGbps, 3));
    // The measured path may lead to another address of the same receiver.
    if (!allowsConnect(*request, chosen.candidate.receiverIP)) return request->finish(TrustOutcome::refused);
    // Stored after the consent for its address, so applyToSession can use a chosen path without
    // asking again.
    request->chosen = chosen;
    applyToSession(request);
}

void DisplaySenderAutomation::applyToSession(std::shared_ptr<ConnectRequest> request) {
    // The old link's teardown needs a turn of the main queue, so this method queues itself again
    // and touches no session field before that. On the next run the session is normally idle and
    // the connect goes on.
    if (leaveOtherReceiver(*request)) {
        after(0, [request](DisplaySenderAutomation& self) { self.applyToSession(request); });
        return;
    }
    auto& s = *request->session;
    auto& service = *service_;
    // Still live here means the same receiver, or a session active in some other way. The session
    // is returned as a success, so a retry loop goes on to monitor the existing link.
    if (isActive(s) || s.link.connection) {
        // On its link to this receiver already: nothing to dial.
        const std::string line = "already connected to " + s.link.receiverIP.get();
        automationLog().info("[automation] {}", line);
        if (auto a = std::exchange(request->answer, nullptr)) a->done(line);
        return request->finish(TrustOutcome::passed, request->session);
    }
    // Set first because the steps below may refine it; a measured path overwrites it with the kind
    // that path really has.
    if (request->transport) s.link.transportKind.set(*request->transport);
    if (request->receiver && request->chosen) {
        const auto& m = *request->chosen;
        // Thunderbolt is the one path kind that maps to a cable transport here; all the others are
        // stored as networkLink.
        s.link.transportKind.set(m.candidate.kind == ConnectionPathKind::thunderbolt ? TransportKind::thunderboltBridge
                                                                                     : TransportKind::networkLink);
        s.link.localInterfaceIP.set(m.candidate.localIP);
        s.link.receiverIP.set(m.candidate.receiverIP);
        s.receiver.receiverSupportsHEVCDecodeHint = request->receiver->supportsHEVCDecode;
    } else if (request->receiver) {
        migrateLegacyReceiverKeys(request->receiver->serviceName, request->receiver->receiverUUID, *service.defaults());
        // Runs before the receiver address is stored, so that whatever address it picks from the
        // record is replaced by the one the person allowed.
        service.applyDiscoveredAddress(*request->receiver, request->session);
        s.link.receiverIP.set(request->approvedAddress);  // the address the person allowed, nothing else
        service.ensureLocalInterface(request->session);
        service.announceChange();
    }
    if (request->receiver) {
        s.link.selectedReceiverID.set(request->receiver->id());
    } else if (request->receiverText) {
        // A typed address belongs to no discovered receiver, so the selection is cleared and
        // cannot point at the one used before.
        s.link.receiverIP.set(*request->receiverText);
        s.link.selectedReceiverID.set("");
    }
    // With a path the local address came from the measurement, where --localip already served as a
    // filter, so it is not stored a second time.
    if (!request->path && request->localText && !request->localText->empty())
        s.link.localInterfaceIP.set(*request->localText);

    // Without --localip the route to the receiver knows better than the
    // session's first free interface.
    const bool picked = !request->path && (!request->localText || request->localText->empty()) &&
                        request->receiverText && pickReachingAddress(*request);
    // Covers the connects that did not look up a route above, such as one to a discovered receiver
    // without receiver text, when the session still has no local address.
    if (!picked && s.link.localInterfaceIP.get().empty()) pickReachingAddress(*request);
    service.ensureLocalInterface(request->session);
    // An unknown mode or preset does not stop the connect: it is logged and the session keeps its
    // present setting.
    if (auto mode = firstPresent(request->parameters, {"mode"})) {
        if (auto source = captureSource(*mode)) s.capture.captureSource.set(*source);
        else automationLog().info("[automation] unknown mode '{}' ignored", *mode);
    }
    if (auto preset = firstPresent(request->parameters, {"preset"})) {
        if (auto p = capturePreset(*preset)) s.capture.capturePreset.set(*p);
        else automationLog().info("[automation] unknown preset '{}' ignored", *preset);
    }
    using Abort = ConnectRequest::Abort;
    // Checked only after every source of an address has been tried. Both this abort and the next
    // are forNow, because discovery or a new interface may supply what is missing by a later
    // attempt.
    if (s.link.receiverIP.get().empty()) {
        const std::string told = "no receiver address — connect aborted (give it with --receiver HOST)";
        ports_.tell("tarnwick: " + told);
        return request->abort("no receiver address — connect aborted", Abort::forNow, TrustOutcome::passed, told);
    }
    if (s.link.localInterfaceIP.get().empty()) {
        const std::string told = s.link.receiverIP.get() + ": no local address reaches it — connect aborted (tried " +
                                 interfacesTried() +
                                 "; a receiver on this machine is dialled only with the setting "
                                 "app.tarnwick.preferences.loopbackReceiver on; otherwise give --localip)";
        ports_.tell("tarnwick: " + told);
        return request->abort("no local address — connect aborted", Abort::forNow, TrustOutcome::passed, told);
    }
    const std::string line = fmt::format("connecting to {} from {} via {}, {}, {}", s.link.receiverIP.get(),
                                         s.link.localInterfaceIP.get(), toString(s.link.transportKind.get()),
                                         toString(s.capture.captureSource.get()), toString(s.capture.capturePreset.get()));
    automationLog().info("[automation] {}", line);
    // The asker is told as soon as connect returns, so the answer says that dialling began, not
    // that the link is up. In a retry loop awaitActivation watches for that.
    s.connect();
    if (auto a = std::exchange(request->answer, nullptr)) a->done(line);
    request->finish(TrustOutcome::passed, request->session);
}

// Dialling another receiver while the session is on its link to one: the
// link ends first (as the automation's own stop), and the rest of the connect
// follows on the next turn of the main queue, once the teardown's own steps
// there have run. The same receiver again is no dial at all.
bool DisplaySenderAutomation::leaveOtherReceiver(ConnectRequest& request) {
    auto& s = *request.session;
    // Any one of the three is enough, because a link being set up has a connection before it
    // counts as connected or streaming.
    const bool live = s.link.connection || s.link.isConnected.get() || s.link.isStreaming.get();
    if (!live) return false;
    // The later source overrides the earlier: typed text, then the allowed address of a discovered
    // receiver, then the address of the measured path. This is the same address applyToSession
    // would dial.
    std::string target = request.receiverText.value_or("");
    if (request.receiver) target = request.approvedAddress;
    if (request.chosen) target = request.chosen->candidate.receiverIP;
    const std::string current = s.link.receiverIP.get();
    // Compared as text, so a host name and the numeric address it stands for count as two
    // receivers and the link is ended.
    if (target == current) return false;
    automationLog().info("[automation] leaving {} for {}", current, target);
    s.teardown(std::nullopt, false, "sender_internal_stop", false, {});
    return true;
}

// Finds the local address the system would send from toward this receiver and stores it with the
// matching link kind. The session is changed only once all checks have passed, so false leaves it
// untouched and the caller can fall back.
bool DisplaySenderAutomation::pickReachingAddress(ConnectRequest& request) {
    auto& s = *request.session;
    const std::string receiver = s.link.receiverIP.get();
    // The port may be left empty, which counts the same as no route.
    const auto source = ports_.sourceAddressToward ? ports_.sourceAddressToward(receiver) : std::nullopt;
    if (!source) return false;
    // Only an address of this machine's own interfaces (loopback is none of them).
    const auto interfaces = ports_.addressesByInterface();
    const auto local = std::find_if(interfaces.begin(), interfaces.end(),
                                    [&](const ConnectionDiagnostics::LocalInterface& i) { return i.ip == *source; });
    if (local == interfaces.end()) return false;
    // The session's link follows the interface: a cable where the service lists
    // it as one. A cable the person named must be the interface's own kind.
    const auto listed = service_->localInterfaces.get();
    const auto entry =
        std::find_if(listed.begin(), listed.end(), [&](const LocalLinkInterface& e) { return e.ip == local->ip; });
    // An address the service does not list is treated as an ordinary network link.
    const TransportKind kind = entry != listed.end() ? entry->transportKind : TransportKind::networkLink;
    // If the person named thunderboltBridge and the route leaves through an interface listed as
    // networkLink, the address is rejected. A named networkLink accepts any interface and keeps
    // its kind.
    if (request.transport && *request.transport != TransportKind::networkLink && *request.transport != kind) return false;
    if (!request.transport) s.link.transportKind.set(kind);
    automationLog().info("[automation] {} on {} reaches {}", local->ip, local->name, receiver);
    s.link.localInterfaceIP.set(local->ip);
    return true;
}

std::string DisplaySenderAutomation::interfacesTried() const {
    std::string out;
    for (const auto& i : ports_.addressesByInterface()) out += (out.empty() ? "" : ", ") + i.name + " " + i.ip;
    return out.empty() ? std::string("no interface is up with an IPv4 address") : out;
}

// ---- retry loop

void DisplaySenderAutomation::retryLoop(std::shared_ptr<RetryLoopState> loop) {
    // Also catches a cancel that came during the pause after the previous attempt.
    if (*loop->cancelled) return endLoop(loop);
    automationLog().info("[automation] connect attempt {}", loop->attempt);
    // A later attempt skips the question only for the address the person allowed.
    const auto origin = loop->pastTrust && loop->origin != AutomationOrigin::url ? AutomationOrigin::retry : loop->origin;
    std::weak_ptr<DisplaySenderAutomation> weak = weak_from_this();
    // The answer goes to the first attempt alone. Later attempts are given null, so they write to
    // the log without answering the command again.
    connectOnce(loop->parameters, origin, loop->approved,
                [weak, loop](std::shared_ptr<DisplaySenderSession> session, TrustOutcome outcome, std::string approved) {
                    auto self = weak.lock();
                    if (!self) return;
                    if (outcome == TrustOutcome::refused) return self->endLoop(loop);
                    // An attempt that ended before the question leaves an earlier consent in
                    // place, so a receiver that vanishes for a while and returns at the same
                    // address is not asked about again.
                    if (outcome == TrustOutcome::passed) {
                        loop->pastTrust = true;
                        loop->approved = approved;
                    }
                    loop->session = std::move(session);
                    self->retryAttemptDone(loop);
                },
                std::exchange(loop->answer, nullptr), true);
}

void DisplaySenderAutomation::retryAttemptDone(std::shared_ptr<RetryLoopState> loop) {
    if (*loop->cancelled) return endLoop(loop);
    // Nothing was dialled, so there is no session to tear down before waiting.
    if (!loop->session) return backOff(loop, false);
    awaitActivation(loop, 0);
}

namespace {

// A receiver that refused the pairing, or no longer knows this computer,
// refuses every redial too: the loop ends and the person's own action (the
// pairing window shows the block) connects again.
bool waitsForThePerson(const RetryLoopState& loop) {
    const auto block = loop.session ? loop.session->pairing.pairingBlock.get() : std::nullopt;
    if (!block) return false;
    automationLog().info("[automation] the pairing is blocked — no more attempts until the person acts");
    return true;
}
}  // namespace

// Looks every 0.25 s and gives up after 40 waits, about 10 seconds. A cancelled loop or a pairing
// block ends the loop before the link is looked at.
void DisplaySenderAutomation::awaitActivation(std::shared_ptr<RetryLoopState> loop, int sleeps) {
    if (*loop->cancelled || waitsForThePerson(*loop)) return endLoop(loop);
    if (isActive(*loop->session)) {
        automationLog().info("[automation] the link is up; monitoring it");
        return monitorLink(loop);
    }
    if (sleeps >= 40) {
        automationLog().info("[automation] attempt {} did not become active", loop->attempt);
        return backOff(loop, true);
    }
    after(0.25, [loop, sleeps](DisplaySenderAutomation& self) { self.awaitActivation(loop, sleeps + 1); });
}

// Looks once a second for as long as the link lives. When it is lost, the session is torn down and
// the next attempt starts 2 s later.
void DisplaySenderAutomation::monitorLink(std::shared_ptr<RetryLoopState> loop) {
    if (*loop->cancelled || waitsForThePerson(*loop)) return endLoop(loop);
    if (isActive(*loop->session)) {
        after(1.0, [loop](DisplaySenderAutomation& self) { self.monitorLink(loop); });
        return;
    }
    automationLog().info("[automation] the link was lost");
    backOff(loop, true);
}

void DisplaySenderAutomation::backOff(std::shared_ptr<RetryLoopState> loop, bool tornDownCheck) {
    // Checked again at this point, so a session that became active in the meantime keeps its link.
    // A failed one is torn down, as its leftover connection would make the next attempt believe it
    // is already connected.
    if (tornDownCheck && loop->session && !isActive(*loop->session))
        loop->session->teardown(std::nullopt, false, "sender_internal_stop", false, {});
    if (*loop->cancelled) return endLoop(loop);
    // The number is raised inside the timer, so a log line about the finished attempt still
    // carries its own number.
    after(2.0, [loop](DisplaySenderAutomation& self) {
        loop->attempt += 1;
        self.retryLoop(loop);
    });
}

void DisplaySenderAutomation::endLoop(const std::shared_ptr<RetryLoopState>& loop) {
    auto& slot = *service_->automationSlot();
    // A newer command may have put its own loop in the slot. If loop 3 ends after loop 4 was
    // installed, the numbers differ and the flag of loop 4 stays, so it can still be cancelled.
    if (slot.generation == loop->generation && slot.cancelled == loop->cancelled) slot.cancelled.reset();
    automationLog().info("[automation] retry loop stopped");
}

}  // namespace tarnwick

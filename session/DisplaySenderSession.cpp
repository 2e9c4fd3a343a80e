// The session object: construction, status, the main-queue helpers and the
// small read-outs.
#include "session/DisplaySenderSession.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "DisplayShared/LocalizationStore.hpp"
#include "links/ConnectionPaths.hpp"
#include "pipeline/VideoPipelinePort.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Environment.hpp"
#include "platform/Random.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "protocol/HostFacts.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {

std::string newUUIDText() {
    std::array<uint8_t, 16> b{};
    fillRandom(b);
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

}  // namespace

std::string sessionUUIDText() { return newUUIDText(); }

std::shared_ptr<DisplaySenderSession> DisplaySenderSession::make(DisplaySenderSessionHost host, Options options) {
    auto streaming = host.bindStreaming ? host.bindStreaming(host) : nullptr;
    auto session = std::shared_ptr<DisplaySenderSession>(new DisplaySenderSession(std::move(host), options));
    if (streaming) {
        streaming->attach(session);
        session->streamingBinding_ = std::move(streaming);
    }
    session->installSystemObservers();
    session->startStreamSnapshotTimer(session->capture.verboseDisplayLogging.get());
    return session;
}

DisplaySenderSession::DisplaySenderSession(DisplaySenderSessionHost host, Options options) : host_(std::move(host)) {
    wiring.id = newUUIDText();
    wiring.pairingRecordID = newUUIDText();
    wiring.healthSessionID = newUUIDText();
    wiring.windowLayoutAllowed = options.windowLayoutAllowed;
    capture.language.set(options.language);
    pointer.largeCursor.set(options.largeCursor);
    capture.preventDisplaySleep.set(options.preventDisplaySleep);
    capture.autoRestartOnWake.set(options.autoRestartOnWake);
    sound.audioEnabled.set(options.audioEnabled);
    capture.verboseDisplayLogging.set(options.verboseDisplayLogging);
    pairing.secureSession = SecureSession::make(false);
    forward.auxKeyDispatch = host_.neighbours.inputRelay.postAuxKey;
    readStartValues();
    makeStartTexts();
    observeOwnChanges();
    startSettingsMemory();
    takeSavedBrightness();
    services = std::make_unique<SessionServices>(*this);
    link.silence = std::make_unique<LinkSilenceWatch>(Clock::on(host_.mainQueue), [this] { linkFellSilent(); });
    hookPropertyDidSets();
}

DisplaySenderSession::~DisplaySenderSession() {
    // Ending the link is the teardown's business; only what points back at the
    // session is let go here.
    if (link.connection) link.connection->setStateUpdateHandler({});
}

void DisplaySenderSession::setStatus(const DisplaySenderStatusState& status) {
    link.statusState = status;
    link.statusText.set(statusText(capture.language.get(), status, *host_.localization));
}

std::string DisplaySenderSession::text(std::string_view key) const {
    return host_.localization->text(key, capture.language.get());
}

void DisplaySenderSession::onMain(std::function<void(DisplaySenderSession&)> work) {
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    host_.mainQueue->async([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

SessionWorkItem DisplaySenderSession::scheduleOnMain(double delaySeconds,
                                                     std::function<void(DisplaySenderSession&)> work) {
    auto token = std::make_shared<bool>(false);
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    std::weak_ptr<bool> weakToken = token;
    host_.mainQueue->asyncAfter(delaySeconds, [weak, weakToken, work = std::move(work)] {
        auto alive = weakToken.lock();
        auto self = weak.lock();
        if (!alive || *alive || !self) return;
        work(*self);
    });
    return token;
}

void DisplaySenderSession::cancelWork(SessionWorkItem& item) {
    if (item) *item = true;
    item.reset();
}

bool DisplaySenderSession::hasLiveWork() const {
    return link.connection || link.isConnected.get() || link.isStreaming.get() || link.connectDeadline ||
           host_.neighbours.capture.hasCapture() || capture.pipeline;
}

// The discovered receiver's own name, the computer name its profile gives and
// the discovered receiver's short host name, by the discovered names' rule.
std::string DisplaySenderSession::receiverDisplayName() const {
    std::optional<std::string> name, computer, host;
    if (const auto discovered = selectedDiscoveredReceiver()) {
        if (!discovered->receiverName.empty()) name = discovered->receiverName;
        host = discovered->hostName;
    }
    if (receiver.activeProfile) computer = receiver.activeProfile->computerName;
    if (auto chosen = chooseDisplayName(name, computer, host)) return *chosen;
    if (auto family = receiverModelFamily()) return *family;
    std::string ip = link.receiverIP.get();
    const auto first = ip.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return ip.substr(first, ip.find_last_not_of(" \t\r\n") - first + 1);
}

bool DisplaySenderSession::isWatchOnIMacActive() const {
    return Environment::isOne("TK_WATCH_ON_IMAC") && link.isConnected.get() &&
           host_.neighbours.watchCapture.holdsSession();
}

std::optional<std::string> DisplaySenderSession::receiverModelFamily() const {
    if (!receiver.activeProfile || !receiver.activeProfile->capability) return std::nullopt;
    const auto& model = receiver.activeProfile->capability->model;
    if (!model || model->empty()) return std::nullopt;
    return macFamilyName(model);
}

double DisplaySenderSession::virtualDisplayRefreshHz() const {
    const double presetRate = parameters(capture.capturePreset.get()).refreshHz;
    if (Environment::isSet("TK_VD_HZ")) return virtualDisplayRefreshOverride().value_or(presetRate);
    const auto configured = host_.neighbours.autoConfig.virtualDisplayRefresh();
    if (configured && std::isfinite(*configured) && *configured >= 1 && *configured <= 240) return *configured;
    return presetRate;
}

void DisplaySenderSession::setStreaming(bool streaming) {
    const bool wasStreaming = link.isStreaming.get();
    link.isStreaming.set(streaming);
    services->handOff().streamingDidChange(wasStreaming);
}

}  // namespace tarnwick

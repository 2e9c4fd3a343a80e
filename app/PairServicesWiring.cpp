#include "app/PairServicesWiring.hpp"

#include <cmath>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/AppBundle.hpp"
#include "app/VersionMismatch.hpp"
#include "app/qt/QtAppAlerts.hpp"
#include "autoconfig/AutoConfigFacts.hpp"
#include "autoconfig/AutoConfigKnobReaders.hpp"
#include "autoconfig/AutoConfigRun.hpp"
#include "autoconfig/AutoConfigShared.hpp"
#include "autoconfig/MacCapability.hpp"
#include "autoconnect/ReconnectGates.hpp"
#include "pairing/PairingPolicy.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Error.hpp"
#include "platform/HomePaths.hpp"
#include "platform/JsonObjectReader.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/PairProbeProfile.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

namespace Auto = TarnAutoConfig;

const Log& autoLog() {
    static const Log log("autoconfig");
    return log;
}

// One session's pair services: the attempt the version gate sees, and the
// automatic configuration applied to the session.
class PairServicesBinding : public SessionStreamingBinding,
                            public VersionMismatchAttempt,
                            public std::enable_shared_from_this<PairServicesBinding> {
public:
    PairServicesBinding(std::shared_ptr<SessionStreamingBinding> inner, std::shared_ptr<UserDefaults> settings,
                        std::shared_ptr<VersionMismatchAlert> versionAlert, std::shared_ptr<AutoConfigKnobReaders> readers)
        : inner_(std::move(inner)),
          settings_(std::move(settings)),
          versionAlert_(std::move(versionAlert)),
          readers_(std::move(readers)) {}

    // The session ended: the encoder's readers forget what was applied for it.
    ~PairServicesBinding() override {
        if (readers_ && appliedToReaders_) readers_->clearFallbacks();
    }

    void attach(const std::shared_ptr<DisplaySenderSession>& session) override {
        session_ = session;
        if (inner_) inner_->attach(session);
    }

    void install(DisplaySenderSessionHost& host) {
        std::weak_ptr<PairServicesBinding> weak = weak_from_this();
        host.neighbours.versionGate.refusesReceiver = [weak](const Bytes& profile) {
            auto self = weak.lock();
            if (!self) return false;
            // The gate sees every attempt's first profile; only a pairing
            // negotiation refuses the receiver, and only a refusal is alerted
            // (with pairing off the link goes on in the clear).
            VersionMismatch::checkReceiver(profile, self, self->versionAlert_);
            return self->negotiatesPairing() && helloPairingVersion(profile) < VersionMismatch::kRequiredPairing;
        };
        host.neighbours.linkUp.applyAutoConfiguration = [weak](const MonitorDisplayProfile& profile) {
            if (auto self = weak.lock()) self->applyAtLinkUp(profile);
        };
        host.neighbours.autoConfig.virtualDisplayRefresh = [weak]() -> std::optional<double> {
            auto self = weak.lock();
            if (!self || !self->run_) return std::nullopt;
            const auto& application = self->run_->application;
            return Auto::effectiveNumber(Auto::Knob::vdRefresh, *self->settings_, application.fallbacks,
                                         application.registry.byID);
        };
        host.neighbours.autoConfig.reviewAfterProbe = [weak](const Bytes& pairProfile) {
            if (auto self = weak.lock()) self->review(pairProfile);
        };
        host.neighbours.autoConfig.decidedCaptureMaxFPS = [weak] {
            auto self = weak.lock();
            return self ? self->decidedNumber(Auto::Knob::captureMaxFPS) : std::nullopt;
        };
        host.neighbours.autoConfig.decidedCaptureQueueDepth = [weak] {
            auto self = weak.lock();
            return self ? self->decidedNumber(Auto::Knob::captureQueueDepth) : std::nullopt;
        };
        installKnobAnswers(host.neighbours.autoConfig);
        host.neighbours.settings.autoConfigSummaryLines =
            [weak](const MonitorDisplayProfile& profile,
                   const std::optional<PairProbeProfile>& pairProfile) -> std::optional<std::vector<std::string>> {
            auto self = weak.lock();
            return self ? self->summaryLines(profile, pairProfile) : std::nullopt;
        };
    }

    // The pair summary's "[auto]" lines: what the configuration decides for
    // the pair against the values the receiver reported, whether or not it
    // applies them; none when the rules cannot decide.
    std::optional<std::vector<std::string>> summaryLines(const MonitorDisplayProfile& profile,
                                                         const std::optional<PairProbeProfile>& pairProfile) const {
        auto session = session_.lock();
        if (!session) return std::nullopt;
        const auto& engine = Auto::shared().engine;
        const auto in = inputs(profile, pairProfile);
        try {
            const auto facts = Auto::facts(in.mac, in.profile, in.probe,
                                           Auto::sessionDeepColourSetting(in.profile, in.deepColourPreference),
                                           in.profile.panelDepth, in.profile.panelP3);
            const auto decisions = Auto::decide(facts, engine.registry.byID, engine.rules, engine.tiers);
            Auto::ValueMap reported;
            takeReports(reported, session->probe.autoConfigReceiverCurrent);
            return Auto::logSummary(decisions, reported);
        } catch (const TarnwickError&) {
            return std::nullopt;
        }
    }

    // What a capture start reads of the tile knobs: the person's own setting,
    // else the decision applied for the pair.
    void installKnobAnswers(SessionAutoConfigPort& port) {
        std::weak_ptr<PairServicesBinding> weak = weak_from_this();
        port.effectiveText = [weak](std::string_view name) -> std::optional<std::string> {
            auto self = weak.lock();
            auto knob = Auto::knobFromString(name);
            if (!self || !knob) return std::nullopt;
            const auto [fallbacks, registry] = self->applied();
            return Auto::effectiveString(*knob, *self->settings_, fallbacks, registry);
        };
        port.effectiveNumber = [weak](std::string_view name) -> std::optional<double> {
            auto self = weak.lock();
            auto knob = Auto::knobFromString(name);
            if (!self || !knob) return std::nullopt;
            const auto [fallbacks, registry] = self->applied();
            return Auto::effectiveNumber(*knob, *self->settings_, fallbacks, registry);
        };
        port.effectiveFlag = [weak](std::string_view name) -> std::optional<bool> {
            auto self = weak.lock();
            auto knob = Auto::knobFromString(name);
            if (!self || !knob) return std::nullopt;
            const auto [fallbacks, registry] = self->applied();
            return Auto::effectiveBool(*knob, *self->settings_, fallbacks, registry);
        };
        port.decidedText = [weak](std::string_view name) -> std::optional<std::string> {
            auto self = weak.lock();
            auto knob = Auto::knobFromString(name);
            if (!self || !knob || !self->run_) return std::nullopt;
            const auto& application = self->run_->application;
            auto value = Auto::decidedValue(*knob, *self->settings_, application.fallbacks, application.registry.byID);
            if (!value) return std::nullopt;
            if (auto* flag = value->asBool()) return std::string(*flag ? "on" : "off");
            return value->description();
        };
    }

    // The applied decisions (none before a run) and the registry they go by.
    std::pair<Auto::ValueMap, Auto::RegistryMap> applied() const {
        if (run_) return {run_->application.fallbacks, run_->application.registry.byID};
        return {Auto::ValueMap{}, Auto::shared().engine.registry.byID};
    }

    // The number the engine decided for the pair and applied; none when
    // nothing was decided, the person set the knob, or the decision is not a
    // number.
    std::optional<double> decidedNumber(Auto::Knob knob) const {
        if (!run_) return std::nullopt;
        const auto& application = run_->application;
        auto value = Auto::decidedValue(knob, *settings_, application.fallbacks, application.registry.byID);
        if (!value || !value->asNumber()) return std::nullopt;
        return *value->asNumber();
    }

    // ---- what the version gate reads of the attempt
    DisplaySenderLanguage language() const override {
        auto session = session_.lock();
        return session ? session->capture.language.get() : DisplaySenderLanguage::english;
    }
    std::optional<std::string> receiverIdentityKey() const override {
        auto session = session_.lock();
        return session ? session->receiverIdentityKey() : std::nullopt;
    }
    std::optional<std::string> discoveredVersion() const override {
        auto session = session_.lock();
        auto receiver = session ? session->matchingDiscoveredReceiver() : std::nullopt;
        if (!receiver || receiver->version.empty()) return std::nullopt;
        return receiver->version;
    }
    bool isConnected() const override {
        auto session = session_.lock();
        return session && session->link.isConnected.get();
    }
    bool isStreaming() const override {
        auto session = session_.lock();
        return session && session->link.isStreaming.get();
    }
    // The attempt goes through the pairing negotiation (mandatory pairing, the
    // pairing setting on with this receiver pinned, or a pairing asked for
    // again), which refuses a receiver offering too low a level.
    bool negotiatesPairing() const override {
        auto session = session_.lock();
        if (!session) return true;
        const auto& p = session->pairing;
        return p.pairAgainExpectedKey || p.pairingPolicy == PairingPolicy::mandatory || p.pairingSettings.pairing;
    }

private:
    Auto::PairInputs inputs(const MonitorDisplayProfile& profile, std::optional<PairProbeProfile> probe) const {
        Auto::PairInputs in;
        in.mac = makeLocalPairCapability();
        in.profile = profile;
        in.probe = std::move(probe);
        in.deepColourPreference = settings_->stringForKey("app.tarnwick.preferences.deepColour");
        return in;
    }

    // At link-up: with the switch on and a stored profile for the pair, the
    // configuration is decided and applied before the capture starts.
    void applyAtLinkUp(const MonitorDisplayProfile& profile) {
        auto session = session_.lock();
        if (!session) return;
        auto run = Auto::runForPair(Auto::shared().engine, inputs(profile, session->cachedPairProbeProfile()),
                                    *settings_, HomePaths::home(), Auto::processEnvironment());
        if (!run) return;
        run_ = std::move(run);
        appliedAtLinkUp_ = true;
        shareApplication();
        for (const auto& line : Auto::appliedSummary(run_->decisions, currentValues(*session), run_->application.fallbacks,
                                                     run_->application.kept, run_->application.registry))
            autoLog().info("{}", line);
    }

    // The values in use: the receiver's report, then the session's own (the
    // refresh, the running capture's rate and queue depth, the sealing and
    // the cursor lane), then the running pipeline's.
    Auto::ValueMap currentValues(DisplaySenderSession& session) const {
        Auto::ValueMap now;
        takeReports(now, session.probe.autoConfigReceiverCurrent);
        now[Auto::Knob::vdRefresh] =
            Auto::Value::number(session.capture.sessionVDRefresh.value_or(session.virtualDisplayRefreshHz()));
        const auto& streaming = session.host().neighbours.streaming;
        if (const auto running = streaming.runningCaptureRate()) {
            now[Auto::Knob::captureQueueDepth] = Auto::Value::number(running->first);
            if (running->second > 0)
                now[Auto::Knob::captureMaxFPS] = Auto::Value::number(std::round(1.0 / running->second));
        }
        const bool sealed = session.pairing.secureSession &&
                            session.pairing.secureSession->transport().phase() == SecureSessionPhase::encrypted;
        now[Auto::Knob::encryption] = Auto::Value::boolean(sealed);
        if (session.link.isStreaming.get())
            now[Auto::Knob::cursorLane] = Auto::Value::string(session.pointer.cursorLaneUDP ? "UDP" : "TCP");
        takeReports(now, streaming.pipelineKnobValues());
        return now;
    }

    // Knob values reported as JSON scalars by their names; unknown names and
    // unreadable values are left out.
    template <typename Reports>
    static void takeReports(Auto::ValueMap& into, const Reports& reports) {
        for (const auto& [name, text] : reports) {
            auto knob = Auto::knobFromString(name);
            auto value = Auto::Value::fromJson(parseBoundedJson(std::string_view(text)).value_or(nlohmann::json()));
            if (knob && value) into[*knob] = *value;
        }
    }

    // Once per session, after a probe profile is known: logs the decision
    // against the values in use, applies it when link-up did not, and asks the
    // running stream for what the change needs.
    void review(const Bytes& pairProfile) {
        auto session = session_.lock();
        auto probe = PairProbeProfile::fromJson(pairProfile);
        if (!session || !probe || !session->receiver.activeProfile) return;
        auto run = run_ ? run_
                        : Auto::runForPair(Auto::shared().engine, inputs(*session->receiver.activeProfile, probe),
                                           *settings_, HomePaths::home(), Auto::processEnvironment());
        if (!run) return;
        const auto now = currentValues(*session);
        for (const auto& line : Auto::logSummary(run->decisions, now)) autoLog().info("{}", line);
        if (appliedAtLinkUp_) return;
        auto again = Auto::reapply(run->decisions, now, run->application.registry, *settings_, HomePaths::home(),
                                   Auto::processEnvironment());
        run->application = again.application;
        run_ = run;
        shareApplication();
        for (const auto& line : again.lines) autoLog().info("{}", line);
        switch (again.impact) {
            case Auto::ChangeImpact::none: return;
            case Auto::ChangeImpact::retuneCapture:
                // The running capture takes a new rate and queue depth in place.
                session->applyCaptureTuning();
                return;
            case Auto::ChangeImpact::restartCapture:
                session->requestCaptureRestart("auto-config: capture settings", 0, false);
                return;
            case Auto::ChangeImpact::reconnect: {
                if (!refreshReconnectGate_.allow(session->host().mainQueue->now())) {
                    autoLog().info("[auto] the VD refresh did not take after a reconnect a moment ago: the session stays as it is");
                    return;
                }
                session->reconnectToApplySettings();  // logs "[auto] reconnecting to apply VD refresh"
                return;
            }
        }
    }

    // The tile encoder reads the applied knobs through the app's readers.
    void shareApplication() {
        if (!readers_ || !run_) return;
        readers_->setApplication(run_->application);
        appliedToReaders_ = true;
    }

    std::shared_ptr<SessionStreamingBinding> inner_;
    std::shared_ptr<UserDefaults> settings_;
    std::shared_ptr<VersionMismatchAlert> versionAlert_;
    std::shared_ptr<AutoConfigKnobReaders> readers_;
    bool appliedToReaders_ = false;
    std::weak_ptr<DisplaySenderSession> session_;
    std::optional<Auto::PairRun> run_;
    bool appliedAtLinkUp_ = false;
    AutoConfigReconnectGate refreshReconnectGate_;
};

// "<short version>+<build>" of the bundle the app runs from; "?" for what it
// does not say (a build-tree binary lies in no bundle).
std::string thisAppVersionText() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    std::map<std::string, std::string> info;
    if (!error)
        if (auto bundle = AppBundle::enclosingBundle(executable)) info = AppBundle::readInfo(*bundle);
    auto entry = [&info](const char* key) -> std::optional<std::string> {
        auto it = info.find(key);
        return it == info.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    return PairProbeIdentity::versionText(entry("CFBundleShortVersionString"), entry("CFBundleVersion"));
}

}  // namespace

void wirePairServices(DisplaySenderSessionHost& host, std::shared_ptr<VersionMismatchAlert> versionAlert) {
    host.neighbours.pairProbe.macVersion = [version = thisAppVersionText()] { return version; };
    auto settings = host.standardDefaults ? host.standardDefaults : UserDefaults::standard();
    auto inner = host.bindStreaming;
    // The readers behind the protocol area's knob registry and the tile
    // encoder's view of the applied knobs: one for the app.
    auto readers = std::make_shared<AutoConfigKnobReaders>(settings, Auto::shared().engine.registry);
    installAutoConfigHooks(readers);
    host.bindStreaming = [inner, settings, versionAlert, readers](DisplaySenderSessionHost& sessionHost)
        -> std::shared_ptr<SessionStreamingBinding> {
        auto streaming = inner ? inner(sessionHost) : nullptr;
        auto binding = std::make_shared<PairServicesBinding>(std::move(streaming), settings, versionAlert, readers);
        binding->install(sessionHost);
        return binding;
    };
}

std::shared_ptr<VersionMismatchAlert> makeDesktopVersionAlert() {
    return VersionMismatchAlert::makeForApp(makeQtAppAlerts());
}

}  // namespace tarnwick

/*
 * Settles whether the app runs over Thunderbolt or USB, and which cable measurement a connection
 * uses. LinkManager keeps its inputs in public fields; the two setters and refresh() run
 * recomputeMode(), which derives mode from them. Writing a field directly, or adding a figure to
 * measuredThroughputGbps, leaves mode as it was until one of those calls. cableChoice works purely
 * from its arguments and LinkSelector has its own state, so neither touches mode.
 */
#include "links/LinkManager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

std::string_view toString(PreferredLinkType type) {
    switch (type) {
        case PreferredLinkType::automatic: return "automatic";
        case PreferredLinkType::thunderbolt: return "thunderbolt";
        case PreferredLinkType::usbSuperSpeed: return "usbSuperSpeed";
    }
    // Reached only by a value outside the declared cases; the switch has no default, so compilers
    // can warn about a case left out.
    return "automatic";
}

// Compares against toString, so both directions share one set of spellings. Case counts.
std::optional<PreferredLinkType> preferredLinkTypeFromString(std::string_view text) {
    for (auto t : {PreferredLinkType::automatic, PreferredLinkType::thunderbolt, PreferredLinkType::usbSuperSpeed}) {
        if (toString(t) == text) return t;
    }
    return std::nullopt;
}

PreferredLinkType loadPreferredLinkType(const UserDefaults& defaults) {
    auto text = defaults.stringForKey(kPreferredLinkTypeKey);
    if (text == std::optional<std::string>("thunderbolt")) return PreferredLinkType::thunderbolt;
    if (text == std::optional<std::string>("usbSuperSpeed")) return PreferredLinkType::usbSuperSpeed;
    return PreferredLinkType::automatic;
}

void storePreferredLinkType(UserDefaults& defaults, PreferredLinkType type) {
    defaults.set(kPreferredLinkTypeKey, DefaultsValue(std::string(toString(type))));
}

// Budgets 80% of the link rate, capped at 2.8 Gb/s: a 3 Gb/s link gets 2.4 Gb/s, and the cap takes
// hold from 3.5 Gb/s. Ten-bit colour needs permission and at least 2.5 Gb/s. A negative, infinite
// or NaN rate gives bitrate 0 and standard colour.
USBPictureProfile::USBPictureProfile(double rate, bool allowTenBit) {
    bool usable = std::isfinite(rate) && rate >= 0;
    bitrateBitsPerSecond = usable ? std::min(2'800'000'000.0, 0.8 * rate) : 0;
    colourMode = usable && rate >= 2'500'000'000.0 && allowTenBit ? ColourModeChoice::tenBit : ColourModeChoice::standard;
}

std::string LinkThroughputResult::description() const {
    return fmt::format("LinkThroughputResult(transport: {}, payload: {} bytes, elapsed: {:.4f} s, effective: {:.2f} Gb/s)",
                       toString(selectedTransport), payloadSize, elapsedTime, effectiveGbps);
}

LinkLabOverride LinkLabOverride::fromText(std::optional<std::string_view> text) {
    LinkLabOverride lab;
    if (!text) return lab;
    std::string_view t = *text;
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
    std::string lower;
    // The unsigned char matters: std::tolower is undefined for negative values other than EOF.
    for (unsigned char c : t) lower.push_back(static_cast<char>(std::tolower(c)));
    // The text can set at most one flag; " USB " sets labUSB, and an unrecognised word sets
    // neither.
    lab.labUSB = lower == "usb";
    lab.labThunderbolt = lower == "thunderbolt";
    return lab;
}

// The static is initialised on the first call, so later changes to the environment variable have
// no effect in this process.
const LinkLabOverride& LinkLabOverride::process() {
    static const LinkLabOverride lab = [] {
        auto value = Environment::get("TK_PREFER_LINK");
        return fromText(value ? std::optional<std::string_view>(*value) : std::nullopt);
    }();
    return lab;
}

// Does not compute a mode: it stays thunderboltPreferred until a setter or refresh() is called.
LinkManager::LinkManager(std::function<bool()> thunderbolt, std::function<bool()> usb, LinkLabOverride lab)
    : thunderboltIsDetected(std::move(thunderbolt)),
      usbSuperSpeedIsDetected(std::move(usb)),
      labUSB(lab.labUSB),
      labThunderbolt(lab.labThunderbolt) {}

void LinkManager::setPreferUSBSuperSpeed(bool enabled) {
    preferUSBSuperSpeedEnabled = enabled;
    recomputeMode();
}

void LinkManager::setRequestedMode(TarnUSBLinkMode requested) {
    requestedMode = requested;
    recomputeMode();
}

void LinkManager::refresh() { recomputeMode(); }

// Without a provider, both detection callbacks decide, and an unset callback counts as false. A
// provider that returns interfaces decides alone, by their kinds. If it returns an empty list, USB
// is taken as present and only Thunderbolt is asked for.
LinkManager::DetectedLinks LinkManager::detectedLinks() const {
    auto ask = [](const std::function<bool()>& f) { return f ? f() : false; };
    if (!localInterfacesProvider) return {ask(thunderboltIsDetected), ask(usbSuperSpeedIsDetected)};
    auto interfaces = localInterfacesProvider();
    if (interfaces.empty()) return {ask(thunderboltIsDetected), true};
    auto has = [&](TransportKind kind) {
        return std::any_of(interfaces.begin(), interfaces.end(), [&](const auto& i) { return i.transportKind == kind; });
    };
    return {has(TransportKind::thunderboltBridge), has(TransportKind::usbCable)};
}

// Measured figures count only when both links are detected. A missing figure is 0, so any positive
// USB figure beats an unmeasured Thunderbolt, while a tie goes to Thunderbolt, as does the case
// with no link at all.
TarnUSBLinkMode LinkManager::automaticMode() const {
    auto links = detectedLinks();
    if (!links.thunderbolt) return links.usbSuperSpeed ? TarnUSBLinkMode::usbSuperSpeed : TarnUSBLinkMode::thunderboltPreferred;
    if (!links.usbSuperSpeed) return TarnUSBLinkMode::thunderboltPreferred;
    auto figure = [&](TarnUSBLinkMode m) {
        auto it = measuredThroughputGbps.find(m);
        return it == measuredThroughputGbps.end() ? 0.0 : it->second;
    };
    return figure(TarnUSBLinkMode::usbSuperSpeed) > figure(TarnUSBLinkMode::thunderboltPreferred) ? TarnUSBLinkMode::usbSuperSpeed
                                                                                                   : TarnUSBLinkMode::thunderboltPreferred;
}

bool LinkManager::wantsUSBSuperSpeed() const { return (preferUSBSuperSpeedEnabled || labUSB) && !labThunderbolt; }

// Precedence runs from the Thunderbolt lab flag, through the USB preference or USB lab flag, to
// requestedMode. With USB preferred, even a requested thunderboltOnly is passed over.
void LinkManager::recomputeMode() {
    if (labThunderbolt) {
        mode = TarnUSBLinkMode::thunderboltOnly;
        return;
    }
    if (!preferUSBSuperSpeedEnabled && !labUSB) {
        switch (requestedMode) {
            case TarnUSBLinkMode::automatic:
            case TarnUSBLinkMode::thunderboltPreferred: mode = automaticMode(); return;
            case TarnUSBLinkMode::thunderboltOnly: mode = TarnUSBLinkMode::thunderboltOnly; return;
            // Leaves the switch and joins the USB path below, as if USB were preferred.
            case TarnUSBLinkMode::usbSuperSpeed: break;
        }
    }
    auto links = detectedLinks();
    // USB gives way only when Thunderbolt is the sole link detected. With neither detected the
    // result is USB, unlike in automaticMode().
    mode = links.thunderbolt && !links.usbSuperSpeed ? TarnUSBLinkMode::thunderboltPreferred : TarnUSBLinkMode::usbSuperSpeed;
}

namespace {

struct CableFigure {
    double throughputGbps;
    double latencyMs;
};

bool usable(const CableFigure& f) {
    return std::isfinite(f.throughputGbps) && f.throughputGbps > 0 && std::isfinite(f.latencyMs) && f.latencyMs >= 0 &&
           f.latencyMs <= 15;
}

// Applies its tests in order: presence, usability, then the 4 Gb/s mark. When both reach that mark
// Thunderbolt wins, even at 5 against 9 Gb/s.
bool prefersUSB(const std::optional<CableFigure>& tb, const std::optional<CableFigure>& usb) {
    if (!tb) return usb.has_value();
    if (!usb) return false;
    bool tbUsable = usable(*tb);
    bool usbUsable = usable(*usb);
    if (tbUsable != usbUsable) return usbUsable;
    if (tbUsable && usbUsable) {
        bool tbFast = tb->throughputGbps >= 4;
        bool usbFast = usb->throughputGbps >= 4;
        if (tbFast != usbFast) return usbFast;
        if (tbFast && usbFast) return false;
    }
    // Reached when both are usable but below 4 Gb/s, or both unusable. USB needs a lead of more
    // than 10%, or lower latency without trailing too far. Against Thunderbolt at 3.0, USB wins at
    // 3.4; with lower latency it also wins at 2.8 (3.08 is not below 3.0) but not at 2.7 (2.97
    // is).
    return usb->throughputGbps > 1.1 * tb->throughputGbps ||
           (usb->latencyMs < tb->latencyMs && !(1.1 * usb->throughputGbps < tb->throughputGbps));
}

}  // namespace

// Only a Thunderbolt or USB choice is reconsidered; other kinds come back unchanged.
ConnectionMeasurement LinkManager::cableChoice(const std::vector<ConnectionMeasurement>& measurements,
                                               const ConnectionMeasurement& chosen, bool enabled) {
    auto chosenKind = chosen.candidate.kind;
    if (!enabled || (chosenKind != ConnectionPathKind::thunderbolt && chosenKind != ConnectionPathKind::usb)) return chosen;
    std::optional<CableFigure> tb;
    std::optional<CableFigure> usb;
    for (const auto& m : measurements) {
        std::optional<CableFigure>* slot = nullptr;
        if (m.candidate.kind == ConnectionPathKind::thunderbolt) slot = &tb;
        if (m.candidate.kind == ConnectionPathKind::usb) slot = &usb;
        if (!slot) continue;
        // The latency kept is that of the fastest measurement, not the lowest seen for the kind.
        // Equal throughput keeps the earlier one.
        if (!*slot || m.throughputGbps > (*slot)->throughputGbps) *slot = CableFigure{m.throughputGbps, m.connectLatencyMilliseconds};
    }
    auto kind = prefersUSB(tb, usb) ? ConnectionPathKind::usb : ConnectionPathKind::thunderbolt;
    const ConnectionMeasurement* fastest = nullptr;
    for (const auto& m : measurements) {
        if (m.candidate.kind != kind) continue;
        if (!fastest || m.throughputGbps > fastest->throughputGbps) fastest = &m;
    }
    return fastest ? *fastest : chosen;
}

// An empty list returns before anything is written, so the previous link, retry count and
// published kind remain.
std::optional<LinkSelector::Link> LinkSelector::select(const std::vector<Link>& available) {
    if (available.empty()) return std::nullopt;
    bool hasThunderbolt = std::find(available.begin(), available.end(), Link::thunderbolt) != available.end();
    currentLink = hasThunderbolt ? Link::thunderbolt : Link::usb;
    retryAttempt = 0;
    linkKind.set(hasThunderbolt ? TransportKind::thunderboltBridge : TransportKind::usbCable);
    return currentLink;
}

}  // namespace tarnwick

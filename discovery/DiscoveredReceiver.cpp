/*
 * Turns a service announcement into a DiscoveredReceiver and derives names, dial addresses, list
 * order and log text from it. make parses the TXT record once and reads its values through
 * txtText, where a missing key and an empty value both give an empty string, so the fallbacks here
 * test for empty text. Names are compared in normalised form, so that composed and decomposed
 * spellings of one name count as equal.
 */
#include "discovery/DiscoveredReceiver.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "discovery/TxtRecord.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kProductPrefix = "Tarnwick ";

// Every TXT value is kept as one line of plain text (txtValueText).
std::string txtText(const std::map<std::string, Bytes>& txt, const std::string& key) {
    auto it = txt.find(key);
    return it == txt.end() ? std::string() : txtValueText(it->second);
}

// Removes the prefix once. It ends in a space, so a name that is only "Tarnwick" stays whole.
std::string dropProductPrefix(std::string text) {
    if (startsWith(text, kProductPrefix)) text.erase(0, kProductPrefix.size());
    return text;
}

// If ICU reports an error the text comes back unchanged, and comparisons then work on the bytes as
// given. The normalizer is a shared ICU instance and must not be deleted.
std::string nfc(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return text;
    std::string out;
    result.toUTF8String(out);
    return out;
}

bool isDottedQuad(const std::string& text, std::array<int, 4>& parts) {
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = text.find('.', start);
        if (i < 3 && end == std::string::npos) return false;
        if (i == 3) {
            if (end != std::string::npos) return false;
            end = text.size();
        }
        std::string piece = text.substr(start, end - start);
        // The length and digit checks must come before std::stoi, which throws on a piece with no
        // number or one too large for int.
        if (piece.empty() || piece.size() > 3) return false;
        for (char c : piece)
            if (c < '0' || c > '9') return false;
        parts[i] = std::stoi(piece);
        if (parts[i] > 255) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

DiscoveredReceiver DiscoveredReceiver::make(const std::string& serviceName, std::optional<std::string> hostName,
                                            const std::vector<SocketAddress>& addresses, ByteView txtRecord) {
    auto txt = parseTxtRecord(txtRecord);
    DiscoveredReceiver r;
    std::string displayUUID = txtText(txt, "displayUUID");
    // displayUUID wins when both keys are present.
    r.receiverUUID = !displayUUID.empty() ? displayUUID : txtText(txt, "receiverUUID");
    r.serviceName = serviceName;
    std::string name = txtText(txt, "name");
    // The service name is cleaned only for this fallback; the serviceName field keeps it as sent.
    r.receiverName = dropProductPrefix(name.empty() ? cleanOutsideText(serviceName) : name);
    for (const auto& a : addresses)
        if (auto text = ipv4AddressText(a)) r.resolvedIPv4Addresses.push_back(*text);
    std::string ip = txtText(txt, "ip");
    // An announced address goes before the resolved ones; without it the first resolved IPv4
    // address is used, and with neither the field is empty.
    r.preferredIP = !ip.empty() ? ip : (r.resolvedIPv4Addresses.empty() ? std::string() : r.resolvedIPv4Addresses.front());
    r.thunderboltIP = txtText(txt, "tbIP");
    r.usbIP = txtText(txt, "usbIP");
    r.networkIP = txtText(txt, "netIP");
    r.ethernetIP = txtText(txt, "ethernetIP");
    r.wifiIP = txtText(txt, "wifiIP");
    r.panelSummary = panelSummaryText(txtText(txt, "panel"), txtText(txt, "panelWidth"), txtText(txt, "panelHeight"));
    r.version = txtText(txt, "version");
    // Only the exact text "1" counts; a missing key or "true" means no support.
    r.supportsHEVCDecode = txtText(txt, "supportsHEVCDecode") == "1";
    r.hostName = cleanOutsideText(hostName);
    std::string computer = txtText(txt, "computer");
    if (!computer.empty()) r.computerName = computer;
    r.model = txtText(txt, "model");
    r.macOS = txtText(txt, "os");
    return r;
}

// The preferred address is part of the id, so a receiver whose address changes gets a new id even
// with the same UUID.
std::string DiscoveredReceiver::id() const {
    std::string uuid = trimWhitespace(receiverUUID);
    return (uuid.empty() ? serviceName : uuid) + "|" + preferredIP;
}

std::optional<std::string> DiscoveredReceiver::shortHostName() const {
    if (!hostName || trimWhitespace(*hostName).empty()) return std::nullopt;
    // The namespace qualifier is needed: inside this member the plain name finds the member
    // itself, which hides the free function.
    return tarnwick::shortHostName(*hostName);
}

std::optional<std::string> DiscoveredReceiver::displayName() const {
    return chooseDisplayName(computerName, shortHostName(), std::nullopt);
}

// Prefers the address announced for the link kind and falls back to preferredIP, so the result is
// empty when that is empty too.
std::string DiscoveredReceiver::address(TransportKind kind, std::optional<std::string> localAddress) const {
    switch (kind) {
        case TransportKind::thunderboltBridge:
            if (!thunderboltIP.empty()) return thunderboltIP;
            if (auto linkLocal = firstLinkLocalAddress(resolvedIPv4Addresses)) return *linkLocal;
            return preferredIP;
        case TransportKind::networkLink:
            // When this end's address is link-local, the USB address goes ahead of the network
            // one. Callers that pass no local address skip this test.
            if (localAddress && startsWith(trimWhitespace(*localAddress), "169.254.") && !usbIP.empty()) return usbIP;
            if (!networkIP.empty()) return networkIP;
            return preferredIP;
        case TransportKind::usbCable:
            if (!usbIP.empty()) return usbIP;
            return preferredIP;
    }
    return preferredIP;
}

// Cuts at the first dot that follows something other than a dot or whitespace: "studio.local."
// gives "studio", while ".local" stays whole. The loop starts at 1 because it looks at the
// character before, and a cut at 0 would leave nothing.
std::string shortHostName(const std::string& name) {
    std::string trimmed = trimWhitespace(name);
    for (size_t i = 1; i < trimmed.size(); ++i) {
        if (trimmed[i] != '.') continue;
        char before = trimmed[i - 1];
        if (before == '.' || before == ' ' || before == '\t' || before == '\n' || before == '\r') continue;
        return trimmed.substr(0, i);
    }
    return trimmed;
}

// Takes the first candidate that still has text after trimming and dropping the prefix. Only the
// third is cut at a dot, so "Studio.2" stays whole as first or second but becomes "Studio" as
// third.
std::optional<std::string> chooseDisplayName(const std::optional<std::string>& first,
                                             const std::optional<std::string>& second,
                                             const std::optional<std::string>& third) {
    for (const auto* candidate : {&first, &second}) {
        if (!*candidate) continue;
        std::string text = dropProductPrefix(trimWhitespace(**candidate));
        if (!text.empty()) return text;
    }
    if (third) {
        std::string text = shortHostName(dropProductPrefix(trimWhitespace(*third)));
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

// "5K", "5120" and "2880" give "5K (5120x2880)". If either dimension is missing, the size is left
// out altogether.
std::string panelSummaryText(const std::string& panel, const std::string& width, const std::string& height) {
    if (!width.empty() && !height.empty()) {
        std::string size = width + "x" + height;
        return panel.empty() ? size : panel + " (" + size + ")";
    }
    return panel;
}

std::optional<std::string> ipv4AddressText(const SocketAddress& address) {
    // inet_ntop reads four bytes for AF_INET whatever the buffer holds, so the size must be
    // checked first.
    if (address.family != AF_INET || address.address.size() != 4) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, address.address.data(), text, sizeof text)) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> firstLinkLocalAddress(const std::vector<std::string>& addresses) {
    for (const auto& a : addresses) {
        std::array<int, 4> parts{};
        // Entries that are not dotted quads are passed over and the search goes on.
        if (isDottedQuad(a, parts) && parts[0] == 169 && parts[1] == 254) return a;
    }
    return std::nullopt;
}

std::string canonicalForm(const std::string& text) { return nfc(text); }

int compareCanonical(const std::string& a, const std::string& b) {
    std::string na = nfc(a), nb = nfc(b);
    // Byte order of UTF-8 is the order of Unicode scalar values.
    int c = na.compare(nb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool receiverSortOrder(const DiscoveredReceiver& a, const DiscoveredReceiver& b) {
    std::string sa = a.displayName().value_or(a.receiverName);
    std::string sb = b.displayName().value_or(b.receiverName);
    int c = compareCanonical(sa, sb);
    if (c != 0) return c < 0;
    // Receivers with equal names are ordered by id, so their order does not depend on the order
    // they were found in.
    return compareCanonical(a.id(), b.id()) < 0;
}

// Each receiver's text is cleaned before its newline is added, so the separators between receivers
// survive the cleaning.
std::string describeReceivers(const std::vector<DiscoveredReceiver>& receivers) {
    std::ostringstream out;
    for (const auto& r : receivers) {
        std::string resolved;
        for (const auto& a : r.resolvedIPv4Addresses) resolved += (resolved.empty() ? "" : ",") + a;
        // Every field came from the network: the line is cleaned as a whole
        // (the service name is kept as sent).
        out << cleanOutsideText(fmt::format(
            "{} name={} display={} uuid={} key={} thunderboltBridge={} usbCable={} networkLink={} "
            "ethernet={} wifi={} resolved=[{}] panel={} version={} hevc={} model={} os={}",
            r.serviceName, r.receiverName, r.displayName().value_or(""), r.receiverUUID, r.stableKey(),
            r.address(TransportKind::thunderboltBridge), r.address(TransportKind::usbCable),
            r.address(TransportKind::networkLink), r.ethernetIP, r.wifiIP, resolved, r.panelSummary, r.version,
            r.supportsHEVCDecode ? 1 : 0, r.model, r.macOS))
            << '\n';
    }
    return out.str();
}

}  // namespace tarnwick

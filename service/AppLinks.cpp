/*
 * Parses text into checked http or https addresses and assembles links from them. A link starts
 * from a configured entry if that parses and from a built-in address otherwise. The cables links
 * share one base, stripped of query and fragment, and withQuery then sets the escaped parameters.
 * Separately, a capture profile is read from one session's published fields and stored into
 * another's.
 */
#include "service/AppLinks.hpp"

#include <regex>

#include "service/SessionSelection.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

// Percent-encodes what may not stand in a query value as it is.
std::string queryEscaped(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        // Anything outside this list is encoded byte by byte, including '&', '=', '+', '#' and
        // spaces, which would otherwise change how the query is split. "iMac19,1" stays as it is;
        // "Mac mini" becomes "Mac%20mini".
        bool plain = std::isalnum(c) || std::string_view("-._~,:@/!$'()*;").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The byte 0xC3 gives hex[12] and hex[3], so "%C3". The loop variable must be unsigned
            // for the shift to stay a valid index.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Replaces any query the address had. Names go in unescaped, so they must be plain words.
WebURL withQuery(WebURL url, const std::vector<std::pair<std::string, std::string>>& items) {
    std::string query;
    for (const auto& [name, value] : items) {
        if (!query.empty()) query += '&';
        query += name + "=" + queryEscaped(value);
    }
    url.query = query;
    return url;
}

}  // namespace

std::string WebURL::text() const {
    std::string out = scheme + "://" + authority + path;
    if (!query.empty()) out += "?" + query;
    if (!fragment.empty()) out += "#" + fragment;
    return out;
}

std::optional<WebURL> webURL(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string t = trimmedText(*text);
    static const std::regex form(R"(^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#\s]*)([^?#\s]*)(\?[^#\s]*)?(#\S*)?$)");
    std::smatch m;
    if (!std::regex_match(t, m, form)) return std::nullopt;
    WebURL url{lowerCased(m[1].str()), m[2].str(), m[3].str(), m[4].matched ? m[4].str().substr(1) : "",
               m[5].matched ? m[5].str().substr(1) : ""};
    if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
    // Whatever stands before the first '@' is not the host: "user@" and ":8080" are both refused,
    // while "user@host:8080" passes.
    std::string host = url.authority.substr(url.authority.find('@') == std::string::npos ? 0 : url.authority.find('@') + 1);
    if (host.empty() || host.front() == ':') return std::nullopt;
    return url;
}

bool isValidModelIdentifier(const std::string& text) {
    static const std::regex model("^[A-Za-z]+[0-9]+,[0-9]+$");
    return std::regex_match(trimmedText(text), model);
}

std::optional<WebURL> AppLinks::infoEntry(const std::string& key) const {
    if (!entries) return std::nullopt;
    return webURL(entries(key));
}

WebURL AppLinks::receiverDownloadURL() const {
    if (auto url = infoEntry("ReceiverDownloadURL")) return *url;
    if (auto url = infoEntry("SupportURL")) return *url;
    // Dereferenced without a check, so iMacAppPage must hold an address that webURL accepts.
    return *webURL(iMacAppPage);
}

WebURL AppLinks::cablesAddress() const {
    // The argument of value_or is evaluated even when the entry exists, so productSite must parse
    // in every case.
    WebURL base = infoEntry("SupportURL").value_or(*webURL(productSite));
    base.query.clear();
    base.fragment.clear();
    // A path "/help" becomes "/help/cables", and an empty one "/cables".
    if (base.path.empty() || base.path.back() != '/') base.path += '/';
    base.path += "cables";
    return base;
}

WebURL AppLinks::cablesHelpURL(const std::optional<std::string>& iMacModel, const std::string& macModel,
                               const std::string& origin) const {
    std::vector<std::pair<std::string, std::string>> items;
    // The validity test trims a copy of its own, so the text is trimmed again here. A model that
    // fails is left out of the link.
    if (iMacModel && isValidModelIdentifier(*iMacModel)) items.emplace_back("imac", trimmedText(*iMacModel));
    items.emplace_back("mac", macModel);
    items.emplace_back("from", origin);
    return withQuery(cablesAddress(), items);
}

// Unlike cablesHelpURL, this sends the iMac model as given, without checking or trimming it.
WebURL AppLinks::setupCablesURL(const std::string& iMacModel, const std::string& macModel,
                                const std::string& origin) const {
    return withQuery(cablesAddress(), {{"imac", iMacModel}, {"mac", macModel}, {"from", origin}});
}

WebURL AppLinks::iMacCablesURL(const std::optional<std::string>& iMacModel) const {
    if (!iMacModel || !isValidModelIdentifier(*iMacModel)) return cablesAddress();
    return withQuery(cablesAddress(), {{"imac", trimmedText(*iMacModel)}});
}

ProfileManager ProfileManager::capture(const DisplaySenderSession& session) {
    return {session.capture.capturePreset.get(), session.capture.captureSource.get(),
            session.capture.matchRenderToStream.get()};
}

void ProfileManager::apply(const ProfileManager& profile, DisplaySenderSession& session) {
    // The session refreshes its stream summary on each of the first two stores.
    session.capture.capturePreset.set(profile.capturePreset);
    session.capture.captureSource.set(profile.captureSource);
    session.capture.matchRenderToStream.set(profile.matchRenderToStream);
}

}  // namespace tarnwick

/*
 * Keeps the record of an accepted terms version and builds the terms sentence as a list of plain
 * and link runs. TermsLine::localized() fetches the three texts of a language, and runs() puts the
 * link texts and page addresses in place of the placeholders. The acceptance store is independent
 * of that and reads the settings afresh on each call.
 */
#include "app/TarnTerms.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "app/ProductSite.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick::TarnTerms {

namespace {

// Keeps a link text of several words from breaking across lines. Going byte by byte is fine for
// UTF-8, where a space byte cannot occur inside a longer character.
std::string withNoBreakSpaces(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ') {
            out += "\u00A0";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> Store::acceptedVersion() const { return defaults->stringForKey(versionKey); }
std::optional<double> Store::acceptedDate() const { return defaults->storedDouble(dateKey); }
// Version and date are two separate writes, so a reader may find one without the other; `defaults`
// must be set.
void Store::recordAcceptance(std::string_view version, double secondsSince1970) const {
    defaults->set(versionKey, DefaultsValue(std::string(version)));
    defaults->set(dateKey, DefaultsValue(secondsSince1970));
}

const std::string& termsURL() {
    // No separator is added here, so productSiteURL() has to end with one.
    static const std::string url = std::string(productSiteURL()) + "terms";
    return url;
}
const std::string& privacyURL() {
    static const std::string url = std::string(productSiteURL()) + "privacy";
    return url;
}

std::vector<Run> runs(std::string_view sentence, std::string_view termsLinkText, std::string_view privacyLinkText) {
    struct Placeholder {
        std::string_view token;
        std::string_view text;
        const std::string& link;
    };
    const Placeholder placeholders[] = {{"%{terms}", termsLinkText, termsURL()},
                                        {"%{privacy}", privacyLinkText, privacyURL()}};
    std::vector<Run> out;
    while (!sentence.empty()) {
        const Placeholder* first = nullptr;
        size_t at = std::string_view::npos;
        for (const auto& p : placeholders) {
            const size_t found = sentence.find(p.token);
            // A missing token gives npos, which is not below `at`, so `first` stays null when no
            // placeholder is left. Otherwise the earliest one wins, letting translations put the
            // two links in either order.
            if (found < at) {
                at = found;
                first = &p;
            }
        }
        if (!first) {
            out.push_back({std::string(sentence), std::nullopt});
            break;
        }
        // "Read %{terms} now." becomes "Read ", the link and " now."; a placeholder at the very
        // start adds no empty run before it.
        if (at > 0) out.push_back({std::string(sentence.substr(0, at)), std::nullopt});
        out.push_back({withNoBreakSpaces(first->text), first->link});
        // Just the rest of the sentence is searched again, so a placeholder inside a link text is
        // not expanded, while a repeated one in the sentence gives another link.
        sentence.remove_prefix(at + first->token.size());
    }
    return out;
}

}  // namespace tarnwick::TarnTerms

namespace tarnwick {

TermsLine TermsLine::localized(DisplaySenderLanguage language) {
    auto& store = LocalizationStore::shared();
    return {TarnTerms::runs(store.text("sender.terms.line", language), store.text("sender.terms.terms_link", language),
                            store.text("sender.terms.privacy_link", language))};
}

}  // namespace tarnwick

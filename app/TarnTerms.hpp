#pragma once
// The terms of use and privacy policy: where the person's acceptance is kept,
// the two page addresses, and the terms sentence split into plain and link
// runs. The setup assistant writes the acceptance and shows the line.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"

namespace tarnwick {

class UserDefaults;

namespace TarnTerms {

inline constexpr const char* kVersionInForce = "2026-11-18";

struct Store {
    std::shared_ptr<UserDefaults> defaults;
    std::string versionKey = "app.tarnwick.terms.acceptedVersion";
    // The date, stored as seconds since 1970 (the settings store has no date type).
    std::string dateKey = "app.tarnwick.terms.acceptedDate";

    std::optional<std::string> acceptedVersion() const;
    std::optional<double> acceptedDate() const;
    void recordAcceptance(std::string_view version, double secondsSince1970) const;
};

struct Run {
    std::string text;
    std::optional<std::string> link;
    bool operator==(const Run&) const = default;
};

const std::string& termsURL();
const std::string& privacyURL();

// Splits at "%{terms}" and "%{privacy}"; a link text's spaces become no-break spaces.
std::vector<Run> runs(std::string_view sentence, std::string_view termsLinkText, std::string_view privacyLinkText);

}  // namespace TarnTerms

struct TermsLine {
    std::vector<TarnTerms::Run> runs;
    static constexpr const char* kAccessibilityIdentifier = "setup-terms-line";
    // "sender.terms.line" with the two link texts of the language.
    static TermsLine localized(DisplaySenderLanguage language);
};

}  // namespace tarnwick

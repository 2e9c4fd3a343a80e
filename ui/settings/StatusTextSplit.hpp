#pragma once
// What the home window, the menu-bar panel and the cable guide read from a
// session's status text when all they hold is the text: whether it was made
// from a given localized template, whether it tells of a failure, and its
// headline, second line and details line. A template is a status text whose
// text payloads are all the template mark, so any payload matches it. Pure
// apart from the text lookups; safe on any thread.

#include <optional>
#include <string>
#include <string_view>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {

// U+001F, the unit separator: stands for a payload in a template.
inline constexpr std::string_view kStatusTemplateMark = "\x1F";

// The English lead-in of a capture error that found no virtual display to
// capture; recognised in the text itself, whatever the language.
inline constexpr std::string_view kNoVirtualDisplayPrefix = "no virtual SCDisplay available";

// A status text laid out in up to three lines.
struct StatusTextSplit {
    std::string headline;
    std::optional<std::string> detail;
    // "sender.panel.details" carrying the technical description.
    std::optional<std::string> detailsLine;
    bool operator==(const StatusTextSplit&) const = default;
};

// Called as splitStatusText(text, language) for the lines and as
// splitStatusText.templateMatches(text, template) for the matcher.
struct StatusTextSplitter {
    StatusTextSplit operator()(std::string_view statusText, DisplaySenderLanguage language,
                               LocalizationStore& store = LocalizationStore::shared()) const;

    // True when `text` holds the template's fixed pieces in order: the first at
    // its start, the last at its end, the others in between without overlap. A
    // template without the mark matches only the identical text.
    static bool templateMatches(std::string_view text, std::string_view templateText);
};
inline constexpr StatusTextSplitter splitStatusText{};

// True when the text is the text of one of the failure statuses in
// `language` (connection failed or closed, the iMac closing during capture,
// no virtual display, capture errors, no frames), or begins with the English
// no-virtual-display lead-in.
bool isVirtualDisplayFailureStatus(std::string_view statusText, DisplaySenderLanguage language,
                                   LocalizationStore& store = LocalizationStore::shared());

}  // namespace tarnwick

#pragma once
// The connection diagnostics page as plain values: its sections in order,
// each with the rows it shows. The window keeps the widgets of a section whose
// rows stay the same from one refresh to the next and only writes the new
// figures and switch states into them; a section whose rows change is made
// again.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticsPageFacts.hpp"

namespace tarnwick {

struct DiagnosticsPageRow {
    enum class Kind {
        figure,      // a label and its value
        toggle,      // a label and a switch
        gpuStaging,  // the GPU staging switch with its own texts
        linkBadge,   // the current link's badge
        hint,        // a warning line
        graph,       // the five-minute health graph
        noReadings,  // a line that says there are no readings yet
    };
    Kind kind = Kind::figure;
    std::string id;                   // the row's object name; empty for none
    std::string title;                // a hint's bold text
    std::optional<std::string> note;  // a label's second line; a hint's text
    std::string value;                // a figure's text
    bool caution = false;
    bool first = false;
    bool rollsOnArrival = false;      // the figure rolls in when its row first shows
    std::optional<std::string> help;  // the row's tooltip
    bool on = false;                  // a switch's state
    std::function<void(bool)> set;    // what flipping a switch stores; none: read only
    std::optional<std::string> linkKind;  // the badge's link kind by name; none before the link is up
};

struct DiagnosticsPageSection {
    std::string id;  // the section's object name
    std::optional<std::string> header;
    std::optional<std::string> footer;
    std::vector<DiagnosticsPageRow> rows;
};

// Live picture, testing (beta channel only), diagnostics, USB link health (on
// the USB cable), health graph and encoder (while streaming), in that order.
std::vector<DiagnosticsPageSection> diagnosticsPage(const DiagnosticsPageFacts& facts, DisplaySenderLanguage language,
                                                    const DiagnosticsTexts& texts);

// Whether a section shown as `shown` can take `next` in place: the same rows
// with the same kinds, texts, tooltips and cautions; only figures and switch
// states differ.
bool showsSameRows(const DiagnosticsPageSection& shown, const DiagnosticsPageSection& next);

// Whether `next` is the same section as `shown`, with the same header and footer.
bool sameSection(const DiagnosticsPageSection& shown, const DiagnosticsPageSection& next);

// The rows that `next` can take over from `shown` in place, as showsSameRows()
// has it for a whole section: how many at the top and how many at the bottom.
// The two runs never overlap, in either section; the rows between them change.
struct SharedRows {
    size_t top = 0;
    size_t bottom = 0;
};
SharedRows sharedRows(const DiagnosticsPageSection& shown, const DiagnosticsPageSection& next);

}  // namespace tarnwick

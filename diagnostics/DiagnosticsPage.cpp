/*
 * Turns one session's facts into the ordered sections of the diagnostics page, and compares two
 * such pages' sections so that widgets can be kept. diagnosticsPage() asks one helper per section;
 * a helper that returns none leaves its section out. The helpers take their figures from the row
 * functions of DiagnosticsRows and wrap them with figureRow(). The comparison rests on sameRow(),
 * which decides what may change without a new widget.
 */
#include "diagnostics/DiagnosticsPage.hpp"

#include <algorithm>

namespace tarnwick {

namespace {

using Row = DiagnosticsPageRow;
using Kind = DiagnosticsPageRow::Kind;

// The row keeps the default kind, figure, and has no note and no setter. Without an `id` its
// object name stays empty.
Row figureRow(const DiagnosticsRowValue& value, std::string id = {}) {
    Row row;
    row.id = std::move(id);
    row.title = value.title;
    row.value = value.value;
    row.caution = value.caution;
    row.first = value.first;
    row.help = value.help;
    return row;
}

// With no reading at all there is no section, rather than an empty one under a header.
std::optional<DiagnosticsPageSection> livePicture(const DiagnosticsPageFacts& facts, const DiagnosticsTexts& texts) {
    const auto readings = liveReadings(facts.shownFPS, facts.cadencePercent, facts.glassMs);
    if (readings.empty()) return std::nullopt;
    DiagnosticsPageSection section{"DiagnosticsLivePicture", texts("sender.home.live_picture", {}), std::nullopt, {}};
    for (const LiveReading& reading : readings) {
        const LiveReadingRow shown = readingRow(reading, texts);
        // section.rows is still empty only for the first reading, so that one alone is marked
        // first. The reading's text key doubles as the row's object name.
        Row row = figureRow({shown.title, shown.value, false, section.rows.empty(), {}}, reading.id);
        row.note = shown.note;
        row.rollsOnArrival = true;
        section.rows.push_back(std::move(row));
    }
    return section;
}

Row switchRow(const DiagnosticsSwitch& item, Kind kind) {
    Row row;
    row.kind = kind;
    row.id = item.id;
    row.title = item.title;
    row.note = item.detail;  // its line under the title, even when empty
    // An empty help text becomes none, so the row carries no tooltip.
    if (!item.help.empty()) row.help = item.help;
    row.on = item.on;
    row.set = item.set;
    return row;
}

// The switches in order, the GPU budget after the built-in display's refresh
// (before the clock guard), then the current link.
std::optional<DiagnosticsPageSection> testing(const DiagnosticsPageFacts& facts, const DiagnosticsTexts& texts) {
    if (!facts.betaChannel) return std::nullopt;
    DiagnosticsPageSection section{"DiagnosticsTesting", texts("sender.v4.testing_section", {}), std::nullopt, {}};
    bool gpuAdded = false;
    // Adds the GPU row at most once. The call in the loop puts it before the clock guard; the call
    // after the loop covers a list without that switch. Switches A and guard give A, GPU, guard; A
    // alone gives A, GPU.
    auto addGPU = [&] {
        if (facts.gpuStagingPath && !gpuAdded) section.rows.push_back(switchRow(*facts.gpuStagingPath, Kind::gpuStaging));
        gpuAdded = true;
    };
    for (const DiagnosticsSwitch& item : facts.testingSwitches) {
        if (item.id == kClockGuardSwitchID) addGPU();
        section.rows.push_back(switchRow(item, Kind::toggle));
    }
    addGPU();
    Row link;
    link.kind = Kind::linkBadge;
    link.title = texts("sender.settings.current_link", {});
    link.linkKind = facts.currentLinkKind;
    section.rows.push_back(std::move(link));
    // The link row has been added by now, so front() is valid even with no switches. Marking it
    // last spares the code above from knowing which row leads.
    section.rows.front().first = true;
    return section;
}

DiagnosticsPageSection figures(const DiagnosticsPageFacts& facts, const DiagnosticsTexts& texts) {
    DiagnosticsPageSection section{"DiagnosticsRows", texts("sender.v4.diagnostics", {}), std::nullopt, {}};
    section.rows.push_back(figureRow({texts("sender.label.receiver", {}), facts.receiverText, false, true, {}}));
    section.rows.push_back(figureRow({texts("sender.label.virtual_display", {}), facts.virtualDisplayText, false, false, {}}));
    section.rows.push_back(figureRow({texts("sender.label.stream", {}), facts.streamSummary, false, false, {}}));
    // The three rows above stand in either state; transport rows follow only while streaming, and
    // transportRows() gives none when there are no figures.
    if (facts.streaming)
        for (const auto& row : transportRows(facts.transport, texts)) section.rows.push_back(figureRow(row));
    return section;
}

std::optional<DiagnosticsPageSection> usbHealth(const DiagnosticsPageFacts& facts, DisplaySenderLanguage language,
                                                const DiagnosticsTexts& texts) {
    if (!facts.usbCable) return std::nullopt;
    const UsbHealthRows usb = usbHealthRows(facts.usb, language, texts);
    DiagnosticsPageSection section{"DiagnosticsUsbHealth", usb.title, std::nullopt, {}};
    for (size_t i = 0; i < usb.rows.size(); ++i) {
        section.rows.push_back(figureRow(usb.rows[i]));
        // The warning belongs to the link speed, the first row, so the order becomes speed, hint,
        // send buffer, round trip. The hint is a row of its own, and its coming or going changes
        // the section's row count.
        if (i == 0 && usb.warning) {
            Row hint;
            hint.kind = Kind::hint;
            hint.id = "ConnectionDiagnosticsView.speedWarningBanner";
            hint.title = usb.warning->title;
            hint.note = usb.warning->body;
            section.rows.push_back(std::move(hint));
        }
    }
    return section;
}

DiagnosticsPageSection encoder(const DiagnosticsPageFacts& facts, const DiagnosticsTexts& texts) {
    DiagnosticsPageSection section{"DiagnosticsEncoder", texts("sender.diagnostics.encoder_title", {}),
                                   texts("sender.diagnostics.encoder_scope", {}), {}};
    for (const auto& row : encoderRows(facts.tilePerformance, texts)) section.rows.push_back(figureRow(row));
    // encoderRows() gives nothing without counters; one placeholder row then keeps the section
    // from being blank.
    if (section.rows.empty()) {
        Row none;
        none.kind = Kind::noReadings;
        none.title = texts("sender.diagnostics.no_readings", {});
        none.first = true;
        section.rows.push_back(std::move(none));
    }
    return section;
}

// `value` and `on` are left out on purpose: they can be written into an existing widget. Setters
// cannot be compared with each other, so only their presence counts; a switch that turns read only
// is a different row.
bool sameRow(const Row& a, const Row& b) {
    return a.kind == b.kind && a.id == b.id && a.title == b.title && a.note == b.note && a.caution == b.caution &&
           a.first == b.first && a.rollsOnArrival == b.rollsOnArrival && a.help == b.help && static_cast<bool>(a.set) == static_cast<bool>(b.set) &&
           a.linkKind == b.linkKind;
}

}  // namespace

std::vector<DiagnosticsPageSection> diagnosticsPage(const DiagnosticsPageFacts& facts, DisplaySenderLanguage language,
                                                    const DiagnosticsTexts& texts) {
    std::vector<DiagnosticsPageSection> page;
    if (auto section = livePicture(facts, texts)) page.push_back(std::move(*section));
    if (auto section = testing(facts, texts)) page.push_back(std::move(*section));
    page.push_back(figures(facts, texts));
    if (auto section = usbHealth(facts, language, texts)) page.push_back(std::move(*section));
    // The graph row holds no data, only its kind, so this section compares equal from one refresh
    // to the next.
    if (facts.streaming) {
        Row graph;
        graph.kind = Kind::graph;
        graph.first = true;
        page.push_back({"DiagnosticsHealthGraph", std::nullopt, std::nullopt, {graph}});
        page.push_back(encoder(facts, texts));
    }
    return page;
}

bool sameSection(const DiagnosticsPageSection& shown, const DiagnosticsPageSection& next) {
    return shown.id == next.id && shown.header == next.header && shown.footer == next.footer;
}

// Matches from the top first, then from the bottom. Speed, buffer, trip against speed, hint,
// buffer, trip gives top 1 and bottom 2 when those three rows are otherwise unchanged, so just the
// hint has to be inserted.
SharedRows sharedRows(const DiagnosticsPageSection& shown, const DiagnosticsPageSection& next) {
    const size_t most = std::min(shown.rows.size(), next.rows.size());
    SharedRows shared;
    while (shared.top < most && sameRow(shown.rows[shared.top], next.rows[shared.top])) ++shared.top;
    // Counting `top` against the shorter list stops the runs from overlapping and keeps the
    // indices in range. Two identical lists give everything to `top` and leave `bottom` at 0.
    while (shared.top + shared.bottom < most &&
           sameRow(shown.rows[shown.rows.size() - 1 - shared.bottom], next.rows[next.rows.size() - 1 - shared.bottom]))
        ++shared.bottom;
    return shared;
}

// Once the sizes are equal, a top run of full length means every row matched. Two sections without
// rows also match.
bool showsSameRows(const DiagnosticsPageSection& shown, const DiagnosticsPageSection& next) {
    return sameSection(shown, next) && shown.rows.size() == next.rows.size() &&
           sharedRows(shown, next).top == shown.rows.size();
}

}  // namespace tarnwick

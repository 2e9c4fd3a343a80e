#pragma once
// The figure rows of the connection diagnostics window as plain values: the
// USB link health, the transport figures, the tile encoder's counters and the
// live picture readings. Texts come through the caller's lookup; numbers of
// the USB rows are written in the interface language without grouping.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "protocol/TilePerformanceCounters.hpp"
#include "protocol/TransportDisplayValues.hpp"

namespace tarnwick {

using DiagnosticsTexts = std::function<std::string(std::string_view key, const LocalizationArguments& args)>;

struct DiagnosticsRowValue {
    std::string title;
    std::string value;
    bool caution = false;
    bool first = false;
    std::optional<std::string> help;
    bool operator==(const DiagnosticsRowValue&) const = default;
};

// `value` with exactly `fractionDigits` decimals in the language's locale, no
// grouping; "—" when it cannot be written.
std::string diagnosticsNumber(double value, int fractionDigits, DisplaySenderLanguage language);

struct UsbHealthFigures {
    double negotiatedSpeedMbps = 0;
    bool isSpeedRestricted = false;
    bool speedWarningVisible = false;
    int64_t queueSampleCount = 0;
    double currentSendBufferMs = 0;
    double averageSendBufferMs = 0;
    int64_t wireRTTSampleCount = 0;
    double currentWireRTTMs = 0;
    double averageWireRTTMs = 0;
};

struct UsbHealthRows {
    std::string title;
    // Link speed, send buffer, wire round trip; the warning sits after the first.
    std::vector<DiagnosticsRowValue> rows;
    struct Warning {
        std::string title;
        std::string body;
    };
    std::optional<Warning> warning;
};

UsbHealthRows usbHealthRows(const UsbHealthFigures& figures, DisplaySenderLanguage language,
                            const DiagnosticsTexts& texts);
std::string usbLinkSpeedText(double speedMbps, DisplaySenderLanguage language, const DiagnosticsTexts& texts);

// Empty without transport figures.
std::vector<DiagnosticsRowValue> transportRows(const std::optional<ConnectionDiagnostics::TransportDisplayValues>& values,
                                               const DiagnosticsTexts& texts);

// Six rows; empty without counters (the section then shows the no-readings text).
std::vector<DiagnosticsRowValue> encoderRows(const std::optional<TilePerformanceCounters>& counters,
                                             const DiagnosticsTexts& texts);

struct LiveReading {
    std::string id;  // the figure's text key
    std::string value;
    bool operator==(const LiveReading&) const = default;
};
std::vector<LiveReading> liveReadings(std::optional<int> shownFPS, std::optional<int> cadencePercent,
                                      std::optional<double> glassMs);

// A live reading's row: its title, its note (the delay's only) and its value with its unit.
struct LiveReadingRow {
    std::string title;
    std::optional<std::string> note;
    std::string value;
    bool operator==(const LiveReadingRow&) const = default;
};
LiveReadingRow readingRow(const LiveReading& reading, const DiagnosticsTexts& texts);

}  // namespace tarnwick

/*
 * Turns raw measurements into titled rows of text for the USB link, the transport, the encoder and
 * the live picture. USB numbers pass through diagnosticsNumber(), which follows the interface
 * language; encoder and live figures are formatted directly. Missing input shows as a dash, a
 * no-readings text or an absent row, depending on the group. Live readings take two steps:
 * liveReadings() picks the usable figures, then readingRow() adds title and unit by their id.
 */
#include "diagnostics/DiagnosticsRows.hpp"

#include <QLocale>
#include <QString>

#include <cmath>
#include <cstdio>

namespace tarnwick {

namespace {

const char* localeName(DisplaySenderLanguage language) {
    switch (language) {
        case DisplaySenderLanguage::italian: return "it";
        case DisplaySenderLanguage::english: return "en";
        case DisplaySenderLanguage::german: return "de";
        case DisplaySenderLanguage::french: return "fr";
        case DisplaySenderLanguage::chinese: return "zh";
    }
    // Reached only by a value outside the enum; such a value is treated as English.
    return "en";
}

// `format` must consume exactly two doubles. Text beyond 95 characters is cut off.
std::string printed(const char* format, double a, double b) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

}  // namespace

// In German, 1234.56 with one digit gives "1234,6". Infinity and NaN are caught first and give the
// dash.
std::string diagnosticsNumber(double value, int fractionDigits, DisplaySenderLanguage language) {
    if (!std::isfinite(value)) return "—";
    QLocale locale(QString::fromLatin1(localeName(language)));
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString text = locale.toString(value, 'f', fractionDigits);
    return text.isEmpty() ? std::string("—") : text.toStdString();
}

// The unit changes at 1000: 480 is shown as "480" in the Mbps text, 5000 as "5.0" in the Gbps text
// when the language is English. Zero, negative and non-finite speeds count as unknown.
std::string usbLinkSpeedText(double speedMbps, DisplaySenderLanguage language, const DiagnosticsTexts& texts) {
    if (!std::isfinite(speedMbps) || speedMbps <= 0) return "—";
    if (speedMbps >= 1000)
        return texts("sender.diagnostics.usb_speed_gbps", {{"speed", diagnosticsNumber(speedMbps / 1000, 1, language)}});
    return texts("sender.diagnostics.usb_speed_mbps", {{"speed", diagnosticsNumber(speedMbps, 0, language)}});
}

// Gives three rows whatever the figures are, so the row count does not depend on samples. The
// warning is kept apart from them, and the page decides where it goes.
UsbHealthRows usbHealthRows(const UsbHealthFigures& f, DisplaySenderLanguage language, const DiagnosticsTexts& texts) {
    UsbHealthRows result;
    result.title = texts("sender.diagnostics.usb_health_title", {});
    result.rows.push_back({texts("sender.diagnostics.usb_link_speed", {}),
                           usbLinkSpeedText(f.negotiatedSpeedMbps, language, texts), f.isSpeedRestricted, true, {}});
    // The body states the speed in Mbps without scaling, unlike the speed row, which changes to
    // Gbps from 1000 on.
    if (f.speedWarningVisible)
        result.warning = UsbHealthRows::Warning{
            texts("sender.diagnostics.usb_speed_warning_title", {}),
            texts("sender.diagnostics.usb_speed_warning_body",
                  {{"speed", diagnosticsNumber(f.negotiatedSpeedMbps, 0, language)}})};
    // Without samples the current and average figures mean nothing, so a dash replaces both
    // instead of zeros that would look measured.
    auto latency = [&](int64_t count, double current, double average, int digits) -> std::string {
        if (count == 0) return "—";
        return texts("sender.diagnostics.usb_latency_value", {{"current", diagnosticsNumber(current, digits, language)},
                                                              {"average", diagnosticsNumber(average, digits, language)}});
    };
    // The caution needs at least one sample and looks at the current figure, not the average. The
    // limit is exclusive: 15.0 ms is still fine, 15.1 ms is not. The round trip below works the
    // same way with 8 ms.
    result.rows.push_back({texts("sender.diagnostics.usb_send_buffer_latency", {}),
                           latency(f.queueSampleCount, f.currentSendBufferMs, f.averageSendBufferMs, 1),
                           f.queueSampleCount >= 1 && f.currentSendBufferMs > 15.0, false, {}});
    result.rows.push_back({texts("sender.diagnostics.usb_wire_rtt", {}),
                           latency(f.wireRTTSampleCount, f.currentWireRTTMs, f.averageWireRTTMs, 2),
                           f.wireRTTSampleCount >= 1 && f.currentWireRTTMs > 8.0, false, {}});
    return result;
}

// Gives one to three rows when there are figures. None is marked first, because the page places
// them after its own rows.
std::vector<DiagnosticsRowValue> transportRows(const std::optional<ConnectionDiagnostics::TransportDisplayValues>& values,
                                               const DiagnosticsTexts& texts) {
    std::vector<DiagnosticsRowValue> rows;
    if (!values) return rows;
    rows.push_back({texts("sender.diagnostics.video_wire", {}),
                    texts("sender.diagnostics.wire_rate", {{"rate", values->wireGbps}}), false, false,
                    texts("sender.diagnostics.video_wire_help", {})});
    // The text names both the share and the cap, so the row is left out when either is absent.
    if (values->capGbps && values->capPercent)
        rows.push_back({texts("sender.diagnostics.usb_cap", {}),
                        texts("sender.diagnostics.cap_usage", {{"percent", *values->capPercent}, {"cap", *values->capGbps}}),
                        false, false, texts("sender.diagnostics.usb_cap_help", {})});
    if (values->deferredTilesPerSecond)
        rows.push_back({texts("sender.diagnostics.deferred_tiles", {}),
                        texts("sender.diagnostics.tile_rate", {{"count", *values->deferredTilesPerSecond}}), false,
                        false, texts("sender.diagnostics.deferred_tiles_help", {})});
    return rows;
}

// Times are shown in pairs: the encode and capture rows give average and maximum, the setup and
// assembly rows give two averages per frame. With 4 frames and 10 ms of encoding, the average
// reads 2.50.
std::vector<DiagnosticsRowValue> encoderRows(const std::optional<TilePerformanceCounters>& counters,
                                             const DiagnosticsTexts& texts) {
    std::vector<DiagnosticsRowValue> rows;
    if (!counters) return rows;
    const TilePerformanceCounters& c = *counters;
    const double n = static_cast<double>(c.frames);
    // Divisor for the second figure of the setup and assembly rows; 1 when no frame was counted,
    // so nothing is divided by zero.
    const double d = c.frames > 0 ? n : 1.0;
    // rows.empty() is evaluated before the new row goes in, so only the first call marks its row
    // as first.
    auto row = [&](const char* key, std::string value) {
        rows.push_back({texts(key, {}), std::move(value), false, rows.empty(), {}});
    };
    row("sender.diagnostics.encoder_frames", std::to_string(c.frames) + " / " + std::to_string(c.changedFrames));
    char megabytes[48];
    // Megabytes are decimal: 2,500,000 bytes give "2.50 MB".
    std::snprintf(megabytes, sizeof megabytes, "%.2f MB", static_cast<double>(c.payloadBytes) / 1'000'000.0);
    row("sender.diagnostics.encoder_output", std::to_string(c.tiles) + " / " + megabytes);
    row("sender.diagnostics.encoder_time", printed("%.2f / %.2f ms", c.frames > 0 ? c.encodeMs / n : 0, c.encodeMaxMs));
    row("sender.diagnostics.encoder_setup_work",
        printed("%.2f / %.2f ms", c.frames > 0 ? c.serialMs / n : c.serialMs, c.parallelMs / d));
    row("sender.diagnostics.encoder_assembly_handoff",
        printed("%.2f / %.2f ms", c.frames > 0 ? c.assembleMs / n : c.assembleMs, c.emitMs / d));
    // Captures have their own sample count, which need not equal the frame count, so the average
    // divides by that one and zero samples give the text instead.
    row("sender.diagnostics.encoder_capture",
        c.captureSamples > 0
            ? printed("%.2f / %.2f ms", c.captureMs / static_cast<double>(c.captureSamples), c.captureMaxMs)
            : texts("sender.diagnostics.no_readings", {}));
    return rows;
}

// A reading that is absent is skipped, while a present 0 is kept. The id is what readingRow()
// later uses to choose the wording.
std::vector<LiveReading> liveReadings(std::optional<int> shownFPS, std::optional<int> cadencePercent,
                                      std::optional<double> glassMs) {
    std::vector<LiveReading> readings;
    if (shownFPS) readings.push_back({"sender.panel.fps", std::to_string(*shownFPS)});
    if (cadencePercent) readings.push_back({"sender.panel.on_time", std::to_string(*cadencePercent) + "%"});
    // A delay that is negative or not finite is dropped like a missing one; 12.34 becomes "12.3".
    if (glassMs && std::isfinite(*glassMs) && *glassMs >= 0) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%.1f", *glassMs);
        readings.push_back({"sender.panel.ms_to_panel", buffer});
    }
    return readings;
}

// Any id other than the two tested is worded as frames on time, so a new kind of reading needs its
// own branch here. That last value already carries its percent sign.
LiveReadingRow readingRow(const LiveReading& reading, const DiagnosticsTexts& texts) {
    if (reading.id == "sender.panel.fps")
        return {texts("sender.home.frame_rate", {}), std::nullopt, reading.value + " " + texts("sender.panel.fps", {})};
    if (reading.id == "sender.panel.ms_to_panel")
        return {texts("sender.home.delay", {}), texts("sender.home.delay_detail", {}), reading.value + " ms"};
    return {texts("sender.home.frames_on_time", {}), std::nullopt, reading.value};
}

}  // namespace tarnwick

/*
 * Turns the facts of one pass into a decision, the value to send and the text to log, keeping no
 * state between calls. lidDecide judges a LidPoll; lidNextAction and lidDecisionChanged compare
 * its result with the previous decision, which the caller must keep. The line builders word the
 * outcome, and lidLineRepeats compares two finished log lines.
 */
#include "lidwatch/LidWatchRules.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tarnwick::lidwatch {

const char* const kUsage =
    "usage: tarnwick-lidwatch --parent <pid> --heartbeat <file> [--log <file>] [--dry-run]\n"
    "       tarnwick-lidwatch --allow-sleep [--log <file>] [--dry-run]\n";

std::optional<Options> parseOptions(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return std::nullopt;
    Options o;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool takesValue = a == "--parent" || a == "--heartbeat" || a == "--log";
        // A value flag in last place has nothing after it; leaving here keeps arguments[++i] below
        // in range.
        if (takesValue && i + 1 == arguments.size()) return std::nullopt;
        if (a == "--parent") {
            o.parent = std::strtol(arguments[++i].c_str(), nullptr, 10);
        } else if (a == "--heartbeat") {
            o.heartbeat = arguments[++i];
        } else if (a == "--log") {
            o.log = arguments[++i];
        } else if (a == "--dry-run") {
            o.dryRun = true;
        } else if (a == "--allow-sleep") {
            o.allowSleep = true;
        } else {
            return std::nullopt;
        }
    }
    if (!o.allowSleep && (o.parent < 2 || !o.heartbeat)) return std::nullopt;
    return o;
}

std::string lidReasonName(int reason) {
    static const char* const names[] = {"holding",
                                        "stopped by the app",
                                        "the app is gone",
                                        "no heartbeat",
                                        "the heartbeat is not this user's regular file",
                                        "the heartbeat stopped",
                                        "on battery",
                                        "power source unreadable"};
    // The names follow the numbering of LidReason and 8 is their count, so a new reason needs a
    // name in its place and a higher bound.
    return reason >= 0 && reason < 8 ? names[reason] : "unknown";
}

// The first check that fails names the reason, so a stop request wins over a dead parent, and the
// age counts only for an existing file of the right kind and owner. Failures up to the heartbeat
// end the tool; the power cases only give up the hold, so a later pass on AC can take it again.
LidDecision lidDecide(const LidPoll& p) {
    auto leave = [](LidReason r) { return LidDecision{false, true, r}; };
    if (p.stopRequested) return leave(LidReason::stoppedByTheApp);
    if (!p.parentAlive) return leave(LidReason::appGone);
    if (!p.heartbeatExists) return leave(LidReason::noHeartbeat);
    if (!p.heartbeatIsRegular || !p.heartbeatIsMine) return leave(LidReason::heartbeatForeign);
    // Both limits are inclusive: ages from -2000 to 6000 ms pass, 6001 does not. The negative part
    // allows for a file time slightly ahead of the clock.
    if (p.heartbeatAgeMs < -kFutureMs || p.heartbeatAgeMs > kStaleMs) return leave(LidReason::heartbeatStopped);
    if (p.power == Power::ac) return {true, false, LidReason::holding};
    if (p.power == Power::battery) return {false, false, LidReason::onBattery};
    return {false, false, LidReason::powerUnreadable};
}

// A holding pass sends 1 each time, while 0 goes out on exit, on a first pass that does not hold
// and on the change from holding. Hold, battery, battery thus give 1, 0, nothing.
std::optional<int> lidNextAction(const LidDecision& now, const std::optional<LidDecision>& previous) {
    if (now.exit) return 0;
    if (now.hold) return 1;
    if (!previous || previous->hold) return 0;
    return std::nullopt;
}

bool lidDecisionChanged(const LidDecision& now, const std::optional<LidDecision>& previous) {
    return !previous || *previous != now;
}

std::string lidStateLine(const LidDecision& d, int64_t ageMs) {
    char line[256];
    if (d.exit) {
        std::snprintf(line, sizeof line, "%s, exiting: %s", "clamshell sleep on",
                      lidReasonName(static_cast<int>(d.reason)).c_str());
    } else if (d.hold) {
        // An age below zero, which lidDecide accepts down to -2000, shows as 0.0; tenths are cut,
        // so 2350 ms reads 2.3 s.
        const long long age = ageMs > 0 ? ageMs : 0;
        std::snprintf(line, sizeof line, "%s: holding (AC power, heartbeat %lld.%lld s old)", "clamshell sleep off",
                      age / 1000, (age / 100) % 10);
    } else {
        std::snprintf(line, sizeof line, "%s: %s (watching)", "clamshell sleep on",
                      lidReasonName(static_cast<int>(d.reason)).c_str());
    }
    return line;
}

std::string lidLogLine(const std::string& text, bool dryRun, int64_t epochMs) {
    const time_t seconds = static_cast<time_t>(epochMs / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    char line[512];
    std::snprintf(line, sizeof line, "[lid] %04d-%02d-%02d %02d:%02d:%02d.%03d %s%s\n", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(epochMs % 1000), text.c_str(), dryRun ? " (dry run: nothing sent)" : "");
    std::string out(line);
    if (out.size() > kLogLineLimit) out.resize(kLogLineLimit);
    return out;
}

bool lidLineRepeats(std::string_view tail, std::string_view line) {
    // "[lid] " and "YYYY-MM-DD HH:MM:SS.mmm ": the text begins after them.
    constexpr size_t kStamp = 30;
    auto text = [](std::string_view l) -> std::optional<std::string_view> {
        // A line of another shape, or one with no text after the stamp, gives none and so never
        // counts as a repeat.
        if (!l.starts_with("[lid] ") || l.size() <= kStamp || l[kStamp - 1] != ' ') return std::nullopt;
        return l.substr(kStamp);
    };
    const auto before = text(tail), now = text(line);
    return before && now && *before == *now;
}

int64_t heartbeatAgeMs(int64_t nowSec, int64_t nowNsec, int64_t modSec, int64_t modNsec) {
    // Each nanosecond part is cut to milliseconds before subtracting: from 8 s 900 ms to 10 s 100
    // ms is 2000 + 100 - 900 = 1200.
    return (nowSec - modSec) * 1000 + nowNsec / 1000000 - modNsec / 1000000;
}

}  // namespace tarnwick::lidwatch

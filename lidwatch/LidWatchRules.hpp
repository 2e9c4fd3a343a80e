#pragma once
// What the lid tool decides on each pass, and the texts it writes: its
// options, the facts of one pass, the decision and its reason, what to send,
// and the log and state lines. Pure functions; the tool's main does the rest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::lidwatch {

inline constexpr int kExitUsage = 64;
inline constexpr int kPassSeconds = 2;
inline constexpr int kBeatMs = 2000;
inline constexpr int kStaleMs = 6000;
inline constexpr int kFutureMs = 2000;
inline constexpr size_t kLogLineLimit = 511;

extern const char* const kUsage;  // the two usage lines

struct Options {
    long parent = 0;
    std::optional<std::string> heartbeat;
    std::optional<std::string> log;
    bool dryRun = false;
    bool allowSleep = false;
};

// None on misuse (the caller writes the usage and exits 64); watch mode also
// needs a parent of 2 or more and a heartbeat.
std::optional<Options> parseOptions(const std::vector<std::string>& arguments);

enum class Power { unreadable = 0, ac = 1, battery = 2 };

struct LidPoll {
    bool stopRequested = false;
    bool parentAlive = false;
    bool heartbeatExists = false;
    bool heartbeatIsRegular = false;
    bool heartbeatIsMine = false;
    int64_t heartbeatAgeMs = 0;
    Power power = Power::unreadable;
};

enum class LidReason {
    holding = 0,
    stoppedByTheApp = 1,
    appGone = 2,
    noHeartbeat = 3,
    heartbeatForeign = 4,
    heartbeatStopped = 5,
    onBattery = 6,
    powerUnreadable = 7,
};
std::string lidReasonName(int reason);

struct LidDecision {
    bool hold = false;
    bool exit = false;
    LidReason reason = LidReason::holding;
    bool operator==(const LidDecision&) const = default;
};

LidDecision lidDecide(const LidPoll& poll);
// 1: keep clamshell sleep off; 0: allow it; none: send nothing.
std::optional<int> lidNextAction(const LidDecision& now, const std::optional<LidDecision>& previous);
bool lidDecisionChanged(const LidDecision& now, const std::optional<LidDecision>& previous);
std::string lidStateLine(const LidDecision& decision, int64_t ageMs);

// "[lid] 2026-12-16 18:45:51.123 <text>[ (dry run: nothing sent)]\n", cut to 511 bytes.
std::string lidLogLine(const std::string& text, bool dryRun, int64_t epochMs);

// Whether `line` says what the log's last line `tail` already says, time
// stamps aside: a failure that lasts is written once, not at every start.
bool lidLineRepeats(std::string_view tail, std::string_view line);

// The age of a file modified at (seconds, nanoseconds) seen at (seconds, nanoseconds).
int64_t heartbeatAgeMs(int64_t nowSec, int64_t nowNsec, int64_t modSec, int64_t modNsec);

}  // namespace tarnwick::lidwatch

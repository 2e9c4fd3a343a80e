#pragma once
// The pure state machines behind the cable nudge: when to nudge an adapter in
// Thunderbolt mode that holds no iMac, the progress shown to the user, the
// outage record, and the holds that keep a nap request back.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

using PortWidths = std::map<int, int>;

enum class CableWakeState { noAdapter, nudging, nudgesDone, linked };
std::string toString(CableWakeState state);

class NudgeDetector {
public:
    struct Action {
        int socketID = 0;
        int attempt = 0;
        bool operator==(const Action&) const = default;
    };
    struct Episode {
        double pluggedAt = 0;
        int attempts = 0;
        int rounds = 0;
        std::optional<double> lastNudgeAt;
        bool finished = false;
        bool operator==(const Episode&) const = default;
    };

    static constexpr double firstNudgeAfter = 3;
    static constexpr double attemptGap = 1;
    static constexpr int attemptsPerRound = 3;
    static constexpr int roundCount = 4;

    std::vector<Action> step(const PortWidths& widths, bool hasXDomainLink, bool standDown, double now);
    void streamingReset();
    bool wakeRearm(double now);
    CableWakeState wakeState() const;

    const std::map<int, Episode>& episodes() const { return episodes_; }
    const std::map<int, int>& previousWidths() const { return previousWidths_; }
    bool lastXDomainLink() const { return lastXDomainLink_.value_or(false); }
    // A fresh episode for a port (used when a flapping port settles).
    void restartEpisode(int port, double now) { episodes_[port] = Episode{now, 0, 0, std::nullopt, false}; }

private:
    std::map<int, int> previousWidths_;
    std::map<int, Episode> episodes_;
    bool suppressNextSample_ = false;
    std::optional<bool> lastXDomainLink_;
};

// The wait before rounds 2, 3 and 4, counted from the last nudge of the round before.
double nudgeRoundGap(int completedRounds);

struct NudgeOutage {
    std::optional<PortWidths> widths;
    std::optional<bool> linked;
    std::set<std::string> submitted;
    bool blind = false;

    // True when a new outage picture begins (then `submitted` is emptied).
    bool update(const PortWidths& widths, bool hasXDomainLink);
};

namespace NudgeHold {

enum class Reason { recovering, sessionJustEnded, watched };

struct Probe {
    bool recovering = false;
    bool usbCanCarry = false;
    bool operator==(const Probe&) const = default;
};

inline constexpr double sessionEndGrace = 15;
inline constexpr double untouchedBeforeNap = 120;
inline constexpr double recoveryHoldLimit = 30;

std::string describe(Reason reason, std::optional<double> sinceSessionEnded, std::optional<double> sinceTouched);

}  // namespace NudgeHold

// False only when "TK_NUDGE" is "0".
bool nudgeEnabledByEnvironment();

}  // namespace tarnwick

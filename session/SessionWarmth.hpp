#pragma once
// The iMac's warmth and colour tone as a session holds them: the user's own
// warmth, the warmth offset while this Mac's tone is matched, the Night Shift
// and True Tone switches, and the pacing of the warmth slider: cheap previews
// at most every 0.05 s while it moves, then one committed display-tone message
// 0.3 s after the last move. The session owns one on its main queue; the
// clock's blocks run there. Sending the full display-tone message stays with
// the session (`sendDisplayTone`); previews are framed and sent here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "protocol/Pacers.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class UserDefaults;
struct SessionToneState;

inline constexpr const char* kNightShiftStrengthKey = "app.tarnwick.preferences.nightShiftStrength";
inline constexpr const char* kIMacWarmthOffsetKey = "app.tarnwick.preferences.iMacWarmthOffset";
inline constexpr const char* kHalvaneWarmthKey = "app.tarnwick.preferences.halvaneWarmth";
inline constexpr const char* kMatchThisMacDisplayToneKey = "app.tarnwick.preferences.matchThisMacDisplayTone";

// This Mac's own tone as the system reports it; each part unknown when the
// system does not answer.
struct ThisMacDisplayTone {
    std::optional<bool> nightShift;
    std::optional<bool> trueTone;
    std::optional<double> strength;
    bool operator==(const ThisMacDisplayTone&) const = default;
};
// Linux has no Night Shift or True Tone service: the reading knows nothing.
ThisMacDisplayTone noDisplayToneReading();

// The "[tone] sent" line of a display tone message: the strength sent (-1
// for none) and, when the tone follows this computer, the iMac's warmth offset.
std::string toneSentLine(bool nightShift, bool trueTone, std::optional<double> strength, bool followingThisMac,
                         double warmthOffset);

struct SessionWarmthPorts {
    // A framed control packet (the warmth preview).
    std::function<void(const Bytes& packet)> send = [](const Bytes&) {};
    // The session's display-tone message: with a strength (a committed warmth)
    // or without (the switches with the matched strength).
    std::function<void(std::optional<double> strength)> sendDisplayTone = [](std::optional<double>) {};
    std::function<ThisMacDisplayTone()> readThisMacTone = noDisplayToneReading;
    // The receiver takes a warmth strength.
    std::function<bool()> receiverSupportsNightShiftStrength = [] { return false; };
};

class SessionWarmth {
public:
    // Works on the session's tone record `tone` (switches, strengths, offset,
    // matching and the adopting flag), which outlives it; the pacing state is
    // its own.
    SessionWarmth(SessionToneState& tone, std::shared_ptr<UserDefaults> defaults, Clock clock, SessionWarmthPorts ports);
    ~SessionWarmth();
    SessionWarmth(const SessionWarmth&) = delete;
    SessionWarmth& operator=(const SessionWarmth&) = delete;

    bool nightShiftEnabled() const;
    bool trueToneEnabled() const;
    bool matchThisMacDisplayTone() const;
    std::optional<double> nightShiftStrength() const;
    double manualNightShiftStrength() const;
    double warmthOffset() const;
    const std::optional<DisplayToneState>& lastMatchedDisplayTone() const;
    const WarmthPacer& pacer() const { return pacer_; }

    void setManualNightShiftStrength(double value);
    // The warmth slider.
    void setIMacWarmth(double value);
    void setManualWarmth(double value);
    void applyWarmth(double value);
    // The person took hold of the warmth slider or let go of it: letting go
    // commits the pending value at once.
    void setWarmthEditing(bool editing);
    // Whether a warmth the iMac reported may be adopted: not while a value is
    // pending, and after a commit only its echo (or anything 1.5 s later).
    bool acceptsWarmthReport(double reported);

    void setNightShiftEnabled(bool on);
    void setTrueToneEnabled(bool on);
    void setMatchThisMacDisplayTone(bool on);
    void applyThisMacDisplayTone();

    // What a store does next. The user's warmth: a value outside 0...1 (or
    // not a number) is stored again clamped (0.5 for not a number), a real
    // change is saved. A Night Shift or True Tone switch: a change by hand
    // ends matching and sends the tone. Matching: saved, and when on, this
    // Mac's tone is copied.
    void manualNightShiftStrengthDidChange(double oldValue);
    void toneSwitchChanged();
    void matchDidChange();
    // The session runs the three above from the properties' own did-sets:
    // the setters here then only store.
    void didSetsRunFromProperties() { didSetsFromProperties_ = true; }

private:
    // Sends the pacer's answer and schedules its next tick while a value is pending.
    void sendWarmth(std::optional<WarmthPacer::Send> answer);
    void sendPacedWarmth();
    void storeMatch(bool on);

    SessionToneState& tone_;
    std::shared_ptr<UserDefaults> defaults_;
    Clock clock_;
    SessionWarmthPorts ports_;
    // Guards the scheduled pacer tick against a session already gone.
    std::shared_ptr<SessionWarmth*> self_;

    WarmthPacer pacer_;
    uint64_t warmthWork_ = 0;  // the generation of the pending tick; a new one cancels it
    bool didSetsFromProperties_ = false;
};

}  // namespace tarnwick

#pragma once
// What an iMac's connection page decides: the cable's title and note, how
// long the stream has run, the link's room (a meter after a cable test), the
// set-up check's summary pill, button and rows, and what a check row's
// button does. Pure.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "autoconfig/ConfigurationCheck.hpp"
#include "platform/Bytes.hpp"
#include "discovery/LastConnected.hpp"
#include "ui/home/HomePresentation.hpp"

namespace tarnwick {

// The connected-for duration as keys and figures: "sender.home.just_connected"
// under a minute, else "sender.home.duration_m" under an hour, else
// "sender.home.duration_hm", with whole hours and the minutes left over.
struct ConnectedFor {
    std::string key;
    int64_t hours = 0;
    int64_t minutes = 0;
    bool operator==(const ConnectedFor&) const = default;
};
ConnectedFor connectedFor(double seconds);
std::string connectedForText(DisplaySenderLanguage language, double seconds);

// "sender.home.link_measured" with the rate to one decimal when it is above
// 0, else "sender.home.link_unmeasured".
std::string linkRoomText(std::optional<double> rate, DisplaySenderLanguage language);

// The meter for a measured rate (Gbit/s): the fill and the marker at 4 on
// the same scale; none while testing or without a usable rate.
struct LinkMeter {
    double fraction = 0;
    double marker = 0;
};
std::optional<LinkMeter> linkMeter(std::optional<double> rate, bool testing);
// How far the meter has rolled in, `elapsedMs` after the page appeared: over
// 900 ms on the curve (0.2, 0.8, 0.2, 1.0); all at once with a presentation,
// under reduce motion or on the window streamed to the iMac.
inline constexpr double kMeterRollMs = 900;
double meterRoll(double elapsedMs, bool presentation, bool reduceMotion, bool streamedWindow);

// The cable row's title and note keys.
struct CableRowKeys {
    std::string title;
    std::string note;
};
CableRowKeys cableRowKeys(TarnHomeCable cable);

// The set-up check's summary row.
struct SetupCheckSummaryRow {
    std::optional<std::string> pillKey;  // the first attention's title, or all passed
    bool pillOK = false;
    std::string buttonKey;
};
// `ran`: the page has run the check; `shown`: the checks it shows now.
SetupCheckSummaryRow setupCheckSummaryRow(const std::vector<ConfigurationCheck>& shown, bool ran,
                                          const HomePresentation* presentation);
// The rows under it: every check not passed, in order.
std::vector<ConfigurationCheck> setupCheckRows(const std::vector<ConfigurationCheck>& shown);

enum class CheckRowButton { none, openSettings, openOnIMac };
CheckRowButton checkRowButton(const ConfigurationCheck& check);

// The first-run step the pair-again action writes (the walk's pairing step).
inline constexpr int64_t kPairingFirstRunStep = 5;
inline constexpr const char* kFirstRunStepKey = "app.tarnwick.preferences.firstRunStep";

}  // namespace tarnwick

namespace tarnwick {

// Pairing the iMac again: the pinned key is kept as the one to expect, a
// session that holds a connection or streams is torn down first, the walk's
// step is set to pairing and the set-up window opens there.
struct PairAgainPorts {
    std::function<std::optional<Bytes>()> currentPairedKey;
    std::function<bool()> holdsConnectionOrStreams;
    std::function<void()> teardown;  // reason "pair_again"
    std::function<void(std::optional<Bytes>)> storeExpectedKey;
    std::function<void(int64_t step)> writeFirstRunStep;
    std::function<void()> openSetupAtPairing;
};
void pairAgain(const PairAgainPorts& ports);

}  // namespace tarnwick

#pragma once
// The panel's rows: every session that has a receiver becomes one
// PanelSession of plain values, read from the session's published fields
// only (no waiting), so that the panel can rebuild them every second. The
// live summary ("Thunderbolt · 5K 60 Hz") is a pure function of its own.
// Main queue only.

#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "links/TransportKind.hpp"
#include "protocol/SharedChoices.hpp"
#include "ui/panel/PanelModel.hpp"
#include "ui/panel/SessionStatus.hpp"

namespace tarnwick {

class DisplaySenderService;
class DisplaySenderSession;
class StreamClock;

// The link word, the picture size and the refresh rate of a live session:
// "Thunderbolt · 5K 60 Hz", "2560 × 1440 60 Hz" over the network. A rate
// that is not a number, not positive once rounded or too large is left out.
std::string liveSummary(TransportKind transport, DisplayCapturePreset preset, std::optional<double> refreshHz);

// What a row reads besides the session and the service.
struct LiveRowFacts {
    CableFacts cable;
    // Whether the sound driver's capture device was found.
    bool captureDevicePresent = false;
    const StreamClock* streamClock = nullptr;
};

// One row for `session`, with every text in `language`.
PanelSession livePanelSession(const DisplaySenderService& service, const std::shared_ptr<DisplaySenderSession>& session,
                              DisplaySenderLanguage language, const LiveRowFacts& facts);

// The rows of the service's sessions that have a receiver, in list order.
std::vector<PanelSession> liveRows(const DisplaySenderService& service, DisplaySenderLanguage language,
                                   const LiveRowFacts& facts);

}  // namespace tarnwick

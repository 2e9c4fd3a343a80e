#pragma once
// What the panel's body shows and for which session, the header's status
// text and tone, and the sessions whose rows start leaving: pure functions of
// the rows, so the panel recomputes them on every rebuild.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "kit/WatchCardContent.hpp"
#include "ui/panel/PanelCopy.hpp"
#include "ui/panel/PanelModel.hpp"

namespace tarnwick {

struct PanelBody {
    enum class Kind {
        noIMac, screenRecording, localNetwork, imacAsking, imacOnly, problem, imacLocked, filesOpen, connecting, live,
        ready
    };
    Kind kind = Kind::noIMac;
    std::optional<PanelSession> session;
    bool operator==(const PanelBody&) const = default;
};

// The first matching situation, in order of weight; `permission` is the
// missing permission, when there is one.
PanelBody choosePanelBody(const std::vector<PanelSession>& sessions, std::optional<TarnPermission> permission);

// The one session row of a body: the session section's (connecting, live,
// ready), or the row above the asking and locked cards, drawn plain for a
// locked iMac. The other cards show no row.
struct PanelBodyRow {
    PanelSession session;
    bool plain = false;
    bool operator==(const PanelBodyRow&) const = default;
};
std::optional<PanelBodyRow> panelBodyRow(const PanelBody& body);

// The tone of the header's dot.
enum class PanelStatusTone { neutral, live, wait, bad };

// Where watching on the iMac has come.
enum class PanelWatchPhase {
    ready, preparing, watching, returning, updateReceiver, permissionRequired, shortcutUnavailable, failed, openLid,
    localPlayback
};
struct PanelWatch {
    PanelWatch() = default;
    PanelWatch(PanelWatchPhase phase, std::string name, bool featureEnabled)
        : phase(phase), name(std::move(name)), featureEnabled(featureEnabled) {}
    PanelWatchPhase phase = PanelWatchPhase::ready;
    std::string name;
    bool featureEnabled = false;
    // What the watch card draws, and the word of the action its button
    // gives (none: the phase has no command), as the watch feature decides.
    WatchCardContent card;
    std::optional<std::string> action;
    bool operator==(const PanelWatch&) const = default;
};

// Whether the watch card fills the body: the switch on, a watch with its
// feature on, in a phase other than `ready`, with a target.
bool showsWatchCard(bool watchSwitch, const std::optional<PanelWatch>& watch,
                    const std::optional<PanelSessionID>& target);

struct PanelHeaderStatus {
    std::string text;
    PanelStatusTone tone = PanelStatusTone::neutral;
    bool operator==(const PanelHeaderStatus&) const = default;
};
// The header's pill for a body kind.
PanelHeaderStatus panelHeaderStatus(PanelBody::Kind kind, const PanelCopy& copy);
// The header's pill for a body: its kind's, or the keyring's wait while its
// session's connect waits at the keyring's prompt.
PanelHeaderStatus panelHeaderStatus(const PanelBody& body, const PanelCopy& copy);
// The header's pill while the watch card shows, its text in `language`.
PanelHeaderStatus panelWatchStatus(const PanelWatch& watch, DisplaySenderLanguage language,
                                   LocalizationStore& store = LocalizationStore::shared());

// The ids of rows that were streaming before and are not now; a session
// that left the list is not among them.
std::set<PanelSessionID> sessionsStartingToLeave(const std::vector<PanelSession>& before,
                                                const std::vector<PanelSession>& after);

// How long a stopped session's row shows `leaving`, in seconds.
double panelLeavingSeconds(bool reduceMotion);

}  // namespace tarnwick

namespace tarnwick {

// What a click on a session's row does in each of its phases.
enum class PanelRowClick { connect, disconnect, nothing };
PanelRowClick panelRowClick(PanelRowPhase phase);

}  // namespace tarnwick

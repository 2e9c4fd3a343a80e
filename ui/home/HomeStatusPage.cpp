/*
 * Builds the status page's model from a session line and an optional presentation, which takes
 * over the name, state text, dot and issue when given. The pairing block and the connect button
 * come from the session line in both cases.
 */
#include "ui/home/HomeStatusPage.hpp"

namespace tarnwick {

HomeStatusPageModel homeStatusPageModel(const HomeSessionLine& line, const HomePresentation* presentation) {
    using M = HomeStatusPageModel;
    M m;
    std::optional<CableGuide::Issue> issue = line.issue;
    if (presentation) {
        m.name = presentation->name;
        m.statusText = presentation->state;
        m.dot = presentation->phase == PanelRowPhase::problem      ? M::Dot::bad
                : presentation->phase == PanelRowPhase::connecting ? M::Dot::amber
                                                                   : M::Dot::off;
        issue = presentation->cableIssue;
        // In the other phases lastConnected stays empty, so the line under the name falls back to
        // the header status.
        if (presentation->phase == PanelRowPhase::ready) m.lastConnected = presentation->lastConnected;
    } else {
        m.name = line.name;
        m.statusText = line.statusLine;
        m.dot = line.summary.tone == HomeStatusTone::bad    ? M::Dot::bad
                : line.summary.tone == HomeStatusTone::wait ? M::Dot::amber
                                                            : M::Dot::off;
        // The stored record only while this iMac waits idle and auto-connect
        // is busy with another one.
        if (!issue && line.phase == PanelPhase::idle && line.autoConnectWatchesAnother)
            m.lastConnected = line.lastConnected;
    }
    m.localNetworkWarning = issue == CableGuide::Issue::localNetworkDenied;
    m.pairingBlock = line.pairingBlock;
    // A pairing block wins, but lastConnected may still be set in the model then, so go by under
    // when choosing what to show.
    m.under = m.pairingBlock    ? M::Under::pairingBlock
              : m.lastConnected ? M::Under::lastConnected
                                : M::Under::headerStatus;
    m.connectButton = !m.pairingBlock && line.hasReceiver;
    return m;
}

}  // namespace tarnwick

/*
 * Chooses the toolbar key's face, then derives its label, tool tip and press from that face alone,
 * so the three can't disagree about the session's state.
 */
#include "ui/home/HomeConnectKey.hpp"

namespace tarnwick {

ConnectKeyFace connectKeyFace(const HomeSessionLine& line, bool onPage, const HomePresentation* presentation) {
    // A status page carries its own connect button.
    if (!onPage) return ConnectKeyFace::none;
    // A presentation overrides the line entirely, even when its phase gives no key.
    if (presentation) {
        switch (presentation->phase) {
            case PanelRowPhase::ready: return ConnectKeyFace::connect;
            case PanelRowPhase::connecting: return ConnectKeyFace::connecting;
            case PanelRowPhase::live: return ConnectKeyFace::disconnect;
            case PanelRowPhase::leaving:
            case PanelRowPhase::problem: return ConnectKeyFace::none;
        }
        return ConnectKeyFace::none;
    }
    // Tested before `busy`, so a line that is both shows connecting rather than disconnect.
    if (line.phase == PanelPhase::connecting) return ConnectKeyFace::connecting;
    if (line.busy) return ConnectKeyFace::disconnect;
    // Connecting is offered only when the session waits for the user, has a receiver and shows no
    // issue.
    if (line.waitingForUser && line.hasReceiver && !line.issue) return ConnectKeyFace::connect;
    return ConnectKeyFace::none;
}

ConnectKeyFace connectKeyFace(const HomeDestination& destination, const HomeSessionLine* line,
                              const HomePresentation* presentation) {
    // This test must come first, as the line is dereferenced below.
    if (!line) return ConnectKeyFace::none;
    if (destination.kind != HomeDestination::Kind::status && destination.kind != HomeDestination::Kind::page)
        return ConnectKeyFace::none;
    return connectKeyFace(*line, destination.kind == HomeDestination::Kind::page, presentation);
}

std::string connectKeyLabelKey(ConnectKeyFace face) {
    switch (face) {
        case ConnectKeyFace::none: return {};
        case ConnectKeyFace::connect: return "sender.v4.connect";
        case ConnectKeyFace::connecting: return "sender.panel.connecting";
        case ConnectKeyFace::disconnect: return "sender.v4.disconnect";
    }
    return {};
}

// While connecting, the label tells the progress and the tool tip tells what a press does, which
// is to stop.
std::string connectKeyToolTipKey(ConnectKeyFace face) {
    return face == ConnectKeyFace::connecting ? "sender.v4.disconnect" : connectKeyLabelKey(face);
}

ConnectKeyPress connectKeyPress(ConnectKeyFace face) {
    switch (face) {
        case ConnectKeyFace::none: return ConnectKeyPress::nothing;
        case ConnectKeyFace::connect: return ConnectKeyPress::connect;
        // A press during connecting cancels the attempt through the same stop as a live session.
        case ConnectKeyFace::connecting:
        case ConnectKeyFace::disconnect: return ConnectKeyPress::stop;
    }
    return ConnectKeyPress::nothing;
}

}  // namespace tarnwick

#pragma once
// The home toolbar's one connect / disconnect key: which of its four faces it
// shows for the destination of the detail pane, the label and tool tip of
// each face, and what pressing it does. Pure.

#include <optional>
#include <string>

#include "ui/home/HomeNavigation.hpp"
#include "ui/home/HomePresentation.hpp"
#include "ui/home/HomeSessionLine.hpp"

namespace tarnwick {

enum class ConnectKeyFace { none, connect, connecting, disconnect };
inline constexpr ConnectKeyFace kConnectKeyFaces[] = {ConnectKeyFace::none, ConnectKeyFace::connect,
                                                      ConnectKeyFace::connecting, ConnectKeyFace::disconnect};

// The face for a session's line on a page (`onPage`) or its status page. With
// a presentation its phase decides; without one the session's own state.
ConnectKeyFace connectKeyFace(const HomeSessionLine& line, bool onPage, const HomePresentation* presentation);
// The face for what the detail pane shows: none unless it shows a page of a
// session that is still in `line` (null: the session is gone).
ConnectKeyFace connectKeyFace(const HomeDestination& destination, const HomeSessionLine* line,
                              const HomePresentation* presentation);

// The label's key ("" for none) and the tool tip's key.
std::string connectKeyLabelKey(ConnectKeyFace face);
std::string connectKeyToolTipKey(ConnectKeyFace face);

// What a press of the face does.
enum class ConnectKeyPress { nothing, connect, stop };
ConnectKeyPress connectKeyPress(ConnectKeyFace face);

}  // namespace tarnwick

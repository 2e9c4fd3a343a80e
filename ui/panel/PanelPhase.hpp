#pragma once
// The phase of one session as every surface shows it (the tray item, the
// panel, the home window), and the phase of a session's row in the panel,
// which also knows a row that is on its way out.

#include <string_view>

namespace tarnwick {

// idle, connecting, streaming or in trouble.
enum class PanelPhase { idle, connecting, streaming, problem };
std::string_view toString(PanelPhase phase);

// The row's phase: `leaving` while a stopped session's row plays its leave.
enum class PanelRowPhase { ready, connecting, live, leaving, problem };

// The row of a session in `phase`; `leaving` when its id is among the rows
// still leaving.
PanelRowPhase panelRowPhase(PanelPhase phase, bool leaving);

}  // namespace tarnwick

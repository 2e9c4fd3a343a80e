/*
 * Picks the session to show by its position in the list of streaming flags.
 */
#include "diagnostics/DiagnosticsPageFacts.hpp"

#include <algorithm>

namespace tarnwick {

std::optional<size_t> chooseDiagnosticsSession(const std::vector<bool>& streaming) {
    if (streaming.empty()) return std::nullopt;
    auto it = std::find(streaming.begin(), streaming.end(), true);
    // {false, true, true} gives 1; {false, false} gives 0.
    return it == streaming.end() ? 0 : static_cast<size_t>(it - streaming.begin());
}

}  // namespace tarnwick

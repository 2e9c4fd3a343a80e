/*
 * Turns a page state into log text; describe builds on the case name from toString and adds
 * details for two cases.
 */
#include "drive/DrivePageState.hpp"

namespace tarnwick {

std::string_view toString(DrivePageState::Case kind) {
    using C = DrivePageState::Case;
    // There is no default label, so compilers can warn about an unhandled case; the return below
    // covers values outside the enum.
    switch (kind) {
    case C::inFinder: return "inFinder";
    case C::folderGone: return "folderGone";
    case C::off: return "off";
    case C::needsSetup: return "needsSetup";
    case C::connecting: return "connecting";
    case C::noIMac: return "noIMac";
    case C::filesOpen: return "filesOpen";
    case C::signInRefused: return "signInRefused";
    case C::fileSharingOff: return "fileSharingOff";
    }
    return "off";
}

std::string describe(const DrivePageState& state) {
    std::string text(toString(state.kind));
    if (state.kind != DrivePageState::Case::inFinder && state.kind != DrivePageState::Case::folderGone) return text;
    text += "(folders: [";
    // Names are quoted but not escaped.
    for (size_t i = 0; i < state.folders.size(); ++i) text += (i ? ", \"" : "\"") + state.folders[i] + "\"";
    return text + "], account: \"" + state.account + "\")";
}

}  // namespace tarnwick

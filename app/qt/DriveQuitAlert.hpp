#pragma once
// The question at quit when volumes of an iMac stay busy: quit anyway (keep
// them mounted, Return) or eject them by force. Escape chooses nothing.

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/AppAlert.hpp"

namespace tarnwick {

// Quit anyway first, Eject second; no Escape button.
AppAlert makeQuitWithFilesOpenAlert(DisplaySenderLanguage language);
// Runs the alert modally; true when the person chose Eject.
bool askQuitWithFilesOpen(DisplaySenderLanguage language);

}  // namespace tarnwick

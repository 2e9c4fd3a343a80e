#pragma once
// The folder walk's question on this desktop: the sign-in at the iMac
// (account and password) and the iMac's shares to tick. The password stays in
// memory for the mounts.

#include <optional>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "drive/GioDriveMounter.hpp"

class QDialog;

namespace tarnwick {

// The dialog, not yet shown: accepted, `choiceOf` reads what was typed and ticked.
QDialog* makeDriveFolderDialog(const GioDriveMounter::Question& question, DisplaySenderLanguage language);
GioDriveMounter::Choice choiceOf(QDialog& dialog);
// Runs the dialog modally on the main thread; none when cancelled.
std::optional<GioDriveMounter::Choice> askDriveFolders(const GioDriveMounter::Question& question,
                                                       DisplaySenderLanguage language);

}  // namespace tarnwick

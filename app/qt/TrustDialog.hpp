#pragma once
// The automation's trust question as a modal Qt dialog, the way the person
// answers it: a box titled with the question, the informative text naming the
// receiver's address, the allow button first (the default, as Return answers
// it) and the cancel button (Escape, or closing the box), and the remember box
// when the question offers one, initially off. Main queue only; the dialog
// runs its own event loop until the person answers.

#include "service/DisplaySenderAutomation.hpp"

namespace tarnwick {

TrustAnswer askTrustInDialog(const TrustQuestion& question);

}  // namespace tarnwick

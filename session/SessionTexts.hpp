#pragma once
// The ready-made texts a session publishes for the views, built in its
// interface language.

#include <optional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class LocalizationStore;
struct DisplaySenderStatusState;

// The preset's pixel size, "2560 × 1440".
std::string presetDescription(DisplayCapturePreset preset);

// "source · description · preset · codec": the codec is the running route's
// label when there is one, else H.264 for the 1440p and 1800p presets and
// HEVC for the larger ones.
std::string streamSummaryText(LocalizationStore& store, DisplaySenderLanguage language, DisplayCaptureSource source,
                              DisplayCapturePreset preset, const std::optional<std::string>& routeLabel);

// The statuses after which a retry of the receiver's panel counts as failed:
// the virtual display could not be made, or the picture never came.
bool isVirtualDisplayFailure(const DisplaySenderStatusState& status);

// A text standing for "nothing to show" in any interface language follows the
// language; any other text (one naming a real display) stays as it is. An
// empty text becomes the key's text.
std::string relocalisedPlaceholder(const std::string& current, const char* key, DisplaySenderLanguage language,
                                   LocalizationStore& store);

}  // namespace tarnwick

#pragma once
// The localised one-line texts the service and the session views share beside
// the status text and the preset title (session/DisplaySenderStatusState.hpp):
// the receiver and virtual-display summaries and the line that counts the
// sessions. Pure apart from the lookup in the localisation store; safe on any
// thread.

#include <cstdint>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "protocol/SessionMessages.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

std::string receiverSummaryText(const MonitorDisplayProfile& profile, DisplaySenderLanguage language,
                                LocalizationStore& store);
std::string virtualDisplaySummaryText(const std::string& name, uint32_t displayID, DisplaySenderLanguage language,
                                      LocalizationStore& store);

enum class SessionCountForm { connected, streaming };
std::string multiSessionSummaryText(SessionCountForm form, DisplaySenderLanguage language, int64_t active,
                                    int64_t total, LocalizationStore& store);

}  // namespace tarnwick

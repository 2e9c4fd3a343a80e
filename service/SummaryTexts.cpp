/*
 * Builds one-line summaries by handing the localisation store a text key, the language and a list
 * of named values. Numbers become plain decimal digits before the lookup, without grouping for the
 * language.
 */
#include "service/SummaryTexts.hpp"

namespace tarnwick {

std::string receiverSummaryText(const MonitorDisplayProfile& profile, DisplaySenderLanguage language,
                                LocalizationStore& store) {
    // The panel's size and the mode's size travel under separate names, since the two can differ.
    return store.text("sender.receiver_summary", language,
                      {{"name", profile.receiverName},
                       {"panelWidth", std::to_string(profile.panelWidth)},
                       {"panelHeight", std::to_string(profile.panelHeight)},
                       {"modeWidth", std::to_string(profile.modeWidth)},
                       {"modeHeight", std::to_string(profile.modeHeight)}});
}

std::string virtualDisplaySummaryText(const std::string& name, uint32_t displayID, DisplaySenderLanguage language,
                                      LocalizationStore& store) {
    return store.text("sender.virtual_display_summary", language, {{"name", name}, {"id", std::to_string(displayID)}});
}

std::string multiSessionSummaryText(SessionCountForm form, DisplaySenderLanguage language, int64_t active,
                                    int64_t total, LocalizationStore& store) {
    // The form changes only the key; both wordings receive the same two values, and a form other
    // than streaming gets the connected one.
    const char* key = form == SessionCountForm::streaming ? "sender.multi_session_summary_streaming"
                                                          : "sender.multi_session_summary_connected";
    return store.text(key, language, {{"active", std::to_string(active)}, {"total", std::to_string(total)}});
}

}  // namespace tarnwick

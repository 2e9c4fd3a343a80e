#pragma once
// Fills the settings window's source from the sender service (its published
// preferences and setters, the sessions' Halvane reports) and the update
// wrapper, which on this system is never available.

#include <memory>

namespace tarnwick {

class DisplaySenderService;
struct ServiceSeams;
struct SettingsPaneSource;

SettingsPaneSource settingsPaneSource(const std::shared_ptr<DisplaySenderService>& service);
void wireSettingsWindow(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service);

}  // namespace tarnwick

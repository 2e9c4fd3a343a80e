#pragma once
// The alerts stand-in: records every alert and error and answers with a set button.

#include <string>
#include <vector>

#include "app/AppAlert.hpp"

namespace tarnwick {

class RecordingAppAlerts final : public AppAlerts {
public:
    size_t runModal(const AppAlert& alert) override {
        shown.push_back(alert);
        return answer;
    }
    void showError(const std::string& description) override { errors.push_back(description); }

    size_t answer = 0;
    std::vector<AppAlert> shown;
    std::vector<std::string> errors;
};

}  // namespace tarnwick

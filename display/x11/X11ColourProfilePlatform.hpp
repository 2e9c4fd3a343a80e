#pragma once
// Colour profiles on X11: the profile of the n-th monitor is published in the
// root window property "_ICC_PROFILE" (n = 0) or "_ICC_PROFILE_<n>", where
// colour-managed clients look for it.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "display/ColourProfile.hpp"

namespace tarnwick {

namespace x11 {
class Server;
}

class X11ColourProfilePlatform : public ColourProfilePlatform {
public:
    static std::shared_ptr<X11ColourProfilePlatform> connect(const std::string& displayName = {});
    explicit X11ColourProfilePlatform(std::shared_ptr<x11::Server> server);

    bool setCustomDisplayProfile(const std::filesystem::path& profile, DisplayID display) override;
    std::optional<DisplayProfile> displayProfile(DisplayID display) override;

private:
    std::optional<std::string> propertyName(DisplayID display);
    std::shared_ptr<x11::Server> server_;
    std::mutex mutex_;
    std::map<DisplayID, std::filesystem::path> files_;
};

// The description text of an ICC profile ('desc' tag, text or multi-language
// form); nothing when the bytes hold none.
std::optional<std::string> iccProfileDescription(const std::vector<uint8_t>& profile);

}  // namespace tarnwick

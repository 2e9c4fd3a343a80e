#pragma once
// The colour profile a receiver's virtual display is given right after it is
// made, and the read-back of the profile a display carries.
//
// Profiles live in one folder, a setting ("Display P3.icc" and "sRGB Profile.icc"
// in it). The X11 backend hands a profile to colour-managed clients through the
// _ICC_PROFILE root window properties.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/DisplayGeometry.hpp"

namespace tarnwick {

class UserDefaults;
class ReceiverBackedVirtualDisplaySession;

struct ColourProfileChoice {
    enum class Kind { custom, displayP3, sRGB, imac, customise };
    Kind kind = Kind::customise;
    std::filesystem::path customFile;  // for custom only

    static ColourProfileChoice custom(std::filesystem::path file) { return {Kind::custom, std::move(file)}; }
    static ColourProfileChoice displayP3() { return {Kind::displayP3, {}}; }
    static ColourProfileChoice sRGB() { return {Kind::sRGB, {}}; }
    static ColourProfileChoice imac() { return {Kind::imac, {}}; }
    static ColourProfileChoice customise() { return {Kind::customise, {}}; }

    bool operator==(const ColourProfileChoice& other) const {
        return kind == other.kind && (kind != Kind::custom || customFile == other.customFile);
    }
};

// Where the fixed profiles are found.
struct ColourProfileFolder {
    // The settings key of the folder and its default.
    static constexpr const char* defaultsKey = "app.tarnwick.preferences.colourProfileFolder";
    static std::filesystem::path defaultFolder();  // the profiles the app ships

    std::filesystem::path folder = defaultFolder();

    static ColourProfileFolder fromDefaults(const UserDefaults& defaults);
    std::filesystem::path displayP3Path() const { return folder / "Display P3.icc"; }
    std::filesystem::path sRGBPath() const { return folder / "sRGB Profile.icc"; }
    // The profile path of a choice for a receiver panel's colour space name.
    std::optional<std::filesystem::path> path(const ColourProfileChoice& choice,
                                              const std::optional<std::string>& colourSpace) const;
};

struct ColourProfileAssignment {
    std::filesystem::path url;
    std::optional<std::string> missingPath;
    bool operator==(const ColourProfileAssignment&) const = default;
};

// The port of the platform's colour management.
class ColourProfilePlatform {
public:
    virtual ~ColourProfilePlatform() = default;
    // Sets the display's custom profile; false when refused.
    virtual bool setCustomDisplayProfile(const std::filesystem::path& profile, DisplayID display) = 0;
    struct DisplayProfile {
        std::string description;
        std::optional<std::filesystem::path> file;  // when the platform knows the file
    };
    // Nothing for an offline display or one without a described profile.
    virtual std::optional<DisplayProfile> displayProfile(DisplayID display) = 0;
};

class ColourProfileAssigner {
public:
    ColourProfileAssigner(std::shared_ptr<ColourProfilePlatform> platform, ColourProfileFolder folder,
                          std::function<void(double, std::function<void()>)> schedule);

    // The assignment for a choice, or nothing. Writes the "is not installed" line to
    // `log` when Display P3 stands in for a missing file.
    std::optional<ColourProfileAssignment> chooseAssignment(const ColourProfileChoice& choice,
                                                            const std::optional<std::string>& colourSpace,
                                                            const std::function<void(const std::string&)>& log) const;

    // Assigns the choice to the session's display and retries on the session's
    // schedule when the platform refuses.
    void assign(DisplayID display, const ColourProfileChoice& choice, const std::optional<std::string>& colourSpace,
                const std::shared_ptr<ReceiverBackedVirtualDisplaySession>& session);

    // (description, is Display P3) of the display's profile.
    std::optional<std::pair<std::string, bool>> readDisplayColourProfile(DisplayID display, bool checkDisplayP3) const;

    const ColourProfileFolder& folder() const { return folder_; }

private:
    bool setCustomDisplayProfile(const std::filesystem::path& file, DisplayID display) const;
    void retry(std::weak_ptr<ReceiverBackedVirtualDisplaySession> session, DisplayID display,
               std::filesystem::path file, bool choseDisplayP3, int attempt);

    std::shared_ptr<ColourProfilePlatform> platform_;
    ColourProfileFolder folder_;
    std::function<void(double, std::function<void()>)> schedule_;
};

}  // namespace tarnwick

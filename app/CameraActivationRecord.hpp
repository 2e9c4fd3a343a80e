#pragma once
// The camera's activation as this system keeps it, where an activated camera
// extension would be remembered by the system: an XDG autostart entry that
// starts the app's own executable in its camera mode at every login. It is
// written by a successful activation and removed by a deactivation; while it
// is there, the app also starts the extension at its own start when none
// answers. Any thread; the file is replaced whole.

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick {

class CameraActivationRecord {
public:
    explicit CameraActivationRecord(std::filesystem::path entry) : entry_(std::move(entry)) {}
    // "<identifier>.desktop" in the desktop's autostart folder.
    static CameraActivationRecord forIdentifier(const std::string& identifier);

    const std::filesystem::path& entry() const { return entry_; }
    bool exists() const;
    // The entry's text for the app at `executable`.
    static std::string text(const std::filesystem::path& executable);
    // True when the entry starts the app at `executable`.
    bool startsExecutable(const std::filesystem::path& executable) const;
    // The executable the entry starts; none without an entry of ours.
    std::optional<std::filesystem::path> executable() const;
    // Writes the entry; the reason when it could not.
    std::optional<std::string> write(const std::filesystem::path& executable) const;
    // Removes the entry; the reason when it is still there.
    std::optional<std::string> remove() const;

private:
    std::filesystem::path entry_;
};

}  // namespace tarnwick

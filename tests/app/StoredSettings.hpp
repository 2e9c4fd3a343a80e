#pragma once
// The app's settings file under a test's home folder: written before the app
// starts, read back once it has stored something.

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace tarnwick::testing {

inline std::filesystem::path storedSettingsFile(const std::filesystem::path& home) {
    return home / ".config" / "tarnwick" / "app.tarnwick.Tarnwick.json";
}

// Replaces the file with `entries`, each key's value tagged as the file tags it.
inline void writeSettings(const std::filesystem::path& home, const nlohmann::json& entries) {
    std::filesystem::create_directories(storedSettingsFile(home).parent_path());
    std::ofstream(storedSettingsFile(home)) << entries.dump(1, '\t') << "\n";
}

// What the file holds now; a discarded value when it is missing or broken.
inline nlohmann::json storedSettings(const std::filesystem::path& home) {
    std::ifstream in(storedSettingsFile(home));
    return nlohmann::json::parse(in, nullptr, false);
}

// One saved iMac as the saved sessions' list holds it: dialled over
// `transportKind` from `localIP` to `receiverIP` (empty: no address yet), its
// setup records under `key`; the standard picture of the mirrored desktop,
// no sound.
inline nlohmann::json savedSession(const std::string& transportKind, const std::string& localIP,
                                   const std::string& receiverIP, const std::string& key) {
    return {{"transportKind", transportKind}, {"localInterfaceIP", localIP},  {"receiverIP", receiverIP},
            {"selectedReceiverID", ""},       {"capturePreset", "standard1440p"}, {"captureSource", "desktopMirror"},
            {"audioEnabled", false},          {"brightness", 1.0},            {"inputGestureMode", "native"},
            {"pairingRecordID", key}};
}

// Values as the settings file tags them.
inline nlohmann::json boolean(bool value) { return {{"bool", value}}; }
inline nlohmann::json number(double value) { return {{"double", value}}; }

}  // namespace tarnwick::testing

#pragma once
// Whether the installed audio driver is missing, older, current, newer or
// unreadable against the version this build expects, and where the driver's
// installer package for this app's version is. Plain functions: each call
// reads the information file, the bundle's facts and the environment afresh;
// failures become a state or an absent value, never an exception.
//
// No sound server on Linux loads the driver, so nothing installs it and the
// app does not read an installed one: its sound device check answers from the
// sound server (AudioDriverStatus). These functions compare a driver bundle's
// version, as the driver's build tree has it, with what the build expects.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick {

enum class AudioDriverInstallState { missing, older, current, newer, unreadable };

std::string toString(AudioDriverInstallState state);

// A bundle's information as the check reads it: a key's text, nothing when absent.
using BundleInfo = std::function<std::optional<std::string>(std::string_view key)>;

// The built-in folder of installer packages (HTTPS, the update server's "/updates/mac/").
inline constexpr const char* kBuiltInInstallerFolder = "https://tarnwick.app/updates/mac/";

// The driver bundle's information file inside `driverFolder`.
std::filesystem::path audioDriverInfoFile(const std::filesystem::path& driverFolder);

std::optional<std::string> expectedAudioDriverVersion(const BundleInfo& bundle);
// The "CFBundleVersion" of an XML property list: its string trimmed, or an integer's text.
std::optional<std::string> installedAudioDriverVersion(ByteView file);
std::optional<std::vector<int64_t>> parseVersionComponents(std::string_view text);
AudioDriverInstallState compareAudioDriverVersions(std::string_view installed, std::optional<std::string> expected);
AudioDriverInstallState audioDriverInstallState(const std::filesystem::path& infoFile, std::optional<std::string> expected);

// The feed's folder with "Tarnwick-<version>.pkg"; the feed must be an https
// address with a host, else the built-in folder is used.
std::string installerURL(std::string_view feed, std::string_view version);
std::string audioDriverInstallerURL(const BundleInfo& bundle);

}  // namespace tarnwick

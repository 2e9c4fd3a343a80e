#pragma once
// The app's outbound web links (the iMac app download, the cables help page
// with the models it is asked about) and the capture profile of a session,
// read from one session and applied to another.

#include <functional>
#include <optional>
#include <string>

#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class DisplaySenderSession;

// An http or https address with a host, kept as its parts.
struct WebURL {
    std::string scheme;  // lower case
    std::string authority;
    std::string path;
    std::string query;  // without "?"
    std::string fragment;
    std::string text() const;
    bool operator==(const WebURL&) const = default;
};

// Trimmed; http or https in any case; a host. None otherwise.
std::optional<WebURL> webURL(const std::optional<std::string>& text);

// The app's bundle entries that may override the built-in addresses
// ("SupportURL", "ReceiverDownloadURL"). On Linux they come from the settings
// keys of the same name in the standard settings; tests pass their own.
using BundleEntries = std::function<std::optional<std::string>(const std::string& key)>;

struct AppLinks {
    BundleEntries entries;
    std::string productSite = "https://tarnwick.app";
    std::string iMacAppPage = "https://tarnwick.app/imac";
    std::string companionSite = "https://halvane.app";

    std::optional<WebURL> infoEntry(const std::string& key) const;
    WebURL receiverDownloadURL() const;
    WebURL cablesHelpURL(const std::optional<std::string>& iMacModel, const std::string& macModel,
                         const std::string& origin) const;
    WebURL setupCablesURL(const std::string& iMacModel, const std::string& macModel, const std::string& origin) const;
    WebURL iMacCablesURL(const std::optional<std::string>& iMacModel) const;

private:
    WebURL cablesAddress() const;
};

// "iMac19,1": letters, digits, a comma, digits, after trimming.
bool isValidModelIdentifier(const std::string& text);

struct ProfileManager {
    DisplayCapturePreset capturePreset = DisplayCapturePreset::standard1440p;
    DisplayCaptureSource captureSource = DisplayCaptureSource::desktopMirror;
    bool matchRenderToStream = false;
    bool operator==(const ProfileManager&) const = default;

    static ProfileManager capture(const DisplaySenderSession& session);
    // Three stores through the session's published fields, changed or not.
    static void apply(const ProfileManager& profile, DisplaySenderSession& session);
};

}  // namespace tarnwick

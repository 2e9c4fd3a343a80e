#pragma once
// The last connection of each paired iMac: when, over which cable, which model
// and panel. Kept as one JSON object under "app.tarnwick.preferences.lastConnected",
// one member per pairing record identifier; the home window shows its summary line.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "links/TransportKind.hpp"

namespace tarnwick {

class UserDefaults;

inline constexpr const char* kLastConnectedKey = "app.tarnwick.preferences.lastConnected";

// The cable kind the home window shows for a session.
// A receiver reached over the local network has no cable: `network`.
enum class TarnHomeCable { thunderbolt2, thunderbolt3, usbA, network };
std::string toString(TarnHomeCable cable);
std::optional<TarnHomeCable> tarnHomeCableFromString(std::string_view text);
TarnHomeCable tarnHomeCable(TransportKind kind, const std::optional<std::string>& modelIdentifier);

// The localisation key of an iMac model's name, for the identifiers and panels known.
std::optional<std::string> iMacModelNameKey(const std::optional<std::string>& model, int64_t panelWidth, int64_t panelHeight);

struct LastConnected {
    double date = 0;  // seconds since 1970 (stored as seconds since 2001)
    std::string cable;
    std::optional<std::string> model;
    int64_t panelWidth = 0;
    int64_t panelHeight = 0;
    bool operator==(const LastConnected&) const = default;

    // What a session knows when its streaming starts or stops.
    struct Session {
        std::string pairingRecordID;
        TransportKind transportKind = TransportKind::networkLink;
        bool hasProfile = false;
        std::optional<std::string> profileModel;  // the profile's capability model
        int64_t panelWidth = 0;
        int64_t panelHeight = 0;
    };

    static void record(const Session& session, double date, UserDefaults& defaults);
    static void save(const LastConnected& record, const std::string& key, UserDefaults& defaults);
    static std::optional<LastConnected> load(const std::string& key, const UserDefaults& defaults);

    using TextLookup = std::function<std::string(std::string_view key, DisplaySenderLanguage, const LocalizationArguments&)>;
    // The home window's line. Days are counted in `timeZone` (an IANA name;
    // empty for the system's); texts come from `lookup` (the localisation store
    // when empty).
    static std::string summaryText(const LastConnected& record, double now, const std::string& timeZone,
                                   DisplaySenderLanguage language, const TextLookup& lookup = {});
};

}  // namespace tarnwick

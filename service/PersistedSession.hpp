#pragma once
// The saved session record: one JSON object per session in the settings value
// "app.tarnwick.preferences.sessions.v1" (data holding UTF-8 JSON, an array in
// list order, keys sorted). Building a record from a live session, applying a
// decoded record to a fresh one, and the list comparison that lets the saver
// skip an unchanged list.
//
// The list is read record by record: a record that lacks a required key or
// has one of the wrong type is dropped with a log line, and the others are
// kept (the caller copies the old value aside before it is overwritten).

#include <optional>
#include <string>
#include <vector>

#include "input/InputBinding.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

class DisplaySenderSession;

inline constexpr const char* kSessionsDefaultsKey = "app.tarnwick.preferences.sessions.v1";
inline constexpr const char* kSessionsBackupDefaultsKey = "app.tarnwick.preferences.sessions.v1.bak";
inline constexpr const char* kRoleDefaultedKey = "app.tarnwick.preferences.inputControlRoleDefaulted.v1";
inline constexpr const char* kAudioRepairedKey = "app.tarnwick.preferences.audioPreferenceRepaired.v2";

struct PersistedSession {
    // required
    std::string transportKind;
    std::string localInterfaceIP;
    std::string receiverIP;
    std::string selectedReceiverID;
    std::string capturePreset;
    std::string captureSource;
    bool audioEnabled = false;
    double brightness = 1.0;
    std::string inputGestureMode;
    // optional
    std::optional<double> volume;
    std::optional<std::string> inputControlRole;
    std::optional<std::string> desktopSwipeKey;
    std::optional<std::vector<InputBinding>> inputBindings;  // written only when not empty
    std::optional<bool> matchRenderToStream;
    std::optional<int64_t> pointerSmoothingMs;
    std::optional<double> iMacMouseGain;
    std::optional<bool> instantPointer;
    std::optional<std::string> pairingRecordID;

    bool operator==(const PersistedSession&) const = default;

    static PersistedSession of(const DisplaySenderSession& session);
    // Applies the record to a session the restore has just made and not wired.
    void applyTo(DisplaySenderSession& session, bool roleDefaultPending, bool forceSoundOn) const;
};

// What reading a stored list found.
struct PersistedSessionList {
    std::vector<PersistedSession> records;
    bool readable = false;     // a JSON array
    size_t skippedRecords = 0;  // records dropped as unreadable
};

PersistedSessionList decodePersistedSessions(ByteView data);
// Compact JSON, keys sorted; empty when a value cannot be encoded.
std::optional<Bytes> encodePersistedSessions(const std::vector<PersistedSession>& records);
// Both parse as JSON and are equal as JSON values (key order and number
// spelling do not matter).
bool sessionListsEqual(ByteView a, ByteView b);

}  // namespace tarnwick

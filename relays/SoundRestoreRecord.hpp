#pragma once
// What this app changes on the sound server outlives it: the iMac output (the
// capture device's modules) and the default output and input. Before it
// makes the iMac output, and again before it makes that output the default,
// the app writes down who it is and which output and input the person had, in
// one file of the state folder. A clean stop that takes the iMac output away
// removes the file; a run that ended without its clean-up (a crash, SIGKILL)
// leaves it, and the app's watcher (at once) or the next start (when the
// watcher was ended too) puts back what it tells of (putBackSound).
//
// Any thread: one lock per record, and the file is replaced whole.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProcessIdentity.hpp"

namespace tarnwick {

struct SoundRestoreFacts {
    ProcessIdentity owner;
    std::string server;  // the sound server as libpulse names it; empty: the default one
    std::optional<std::string> outputBefore;  // the person's default output
    std::optional<std::string> inputBefore;   // the person's default input
    bool operator==(const SoundRestoreFacts&) const = default;

    std::string toJson() const;
    // Nothing for a text that is not such a record.
    static std::optional<SoundRestoreFacts> fromJson(const std::string& text);
};

// Whether a sound server's output or input is one of the app's own (the iMac
// output, its monitor, the capture device): never the person's.
bool isOwnSoundDevice(const std::string& name);

class SoundRestoreRecord {
public:
    // `beforeFirstWrite` runs once, before this record is first written (the
    // app starts its watcher there).
    explicit SoundRestoreRecord(std::filesystem::path file, std::function<void()> beforeFirstWrite = {});
    // "sound-restore.json" in the state folder.
    static std::filesystem::path standardFile();

    const std::filesystem::path& file() const { return file_; }

    // The iMac output is about to be made on `server`, with these defaults
    // standing. A default that is one of the app's own devices (left by an
    // earlier run) is no one's choice: what the record held stays.
    void outputMaking(const std::string& server, const std::optional<std::string>& output,
                      const std::optional<std::string>& input);
    // The default output is about to become the iMac output; `previous` is the person's.
    void defaultOutputChanging(const std::string& previous);
    // This run took the iMac output away again: nothing is left to put back.
    void outputRemoved();

    std::optional<SoundRestoreFacts> read() const;
    // The record of a run that has ended: with `parent`, only that process's
    // (the watcher's parent); without, any process's that no longer runs.
    std::optional<SoundRestoreFacts> leftBehind(std::optional<int32_t> parent) const;
    // Removes the file while it still holds `facts` (a newer run's record stays).
    void forget(const SoundRestoreFacts& facts);

private:
    // With mutex_ held.
    std::optional<SoundRestoreFacts> readLocked() const;
    void writeLocked(const SoundRestoreFacts& facts);

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::function<void()> beforeFirstWrite_;  // guarded by mutex_; cleared once run
};

// Puts back on the record's sound server what its run left: the person's
// default output and input where one of the app's own devices still holds
// their place (a default someone chose since stays), then the iMac output and
// the capture device go. One text for each thing put back; nothing when the
// server cannot be reached (the record is then kept for a later try).
// makes its own connection; blocking for at most a few seconds.
std::optional<std::vector<std::string>> putBackSound(const SoundRestoreFacts& facts);

}  // namespace tarnwick

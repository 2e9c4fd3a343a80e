#pragma once
// What the sound relays change on the sound server (the iMac output, the
// default output and input) outlives the app only until it is put back. The
// relays write it down first (SoundRestoreRecord), and the record's first
// write starts the watcher copy of the app; once the app has ended without
// its clean-up the watcher puts it back within a few seconds, and when the
// watcher was ended too the next start does, before any relay of its own
// runs. One log line for each thing put back. A test copy of the app does
// neither.

#include <cstdint>
#include <memory>

namespace tarnwick {

class DispatchQueue;
class SoundRestoreRecord;

// The app's record in the state folder; none under a test harness.
std::shared_ptr<SoundRestoreRecord> makeSoundRestoreRecord();

// At the start: what an earlier run left is put back on `soundQueue`, ahead
// of every call the relays make there.
void putBackEarlierSound(const std::shared_ptr<SoundRestoreRecord>& record,
                         const std::shared_ptr<DispatchQueue>& soundQueue);

// The watcher's step once the app `parent` has ended.
void putBackSoundAfter(int32_t parent);

}  // namespace tarnwick

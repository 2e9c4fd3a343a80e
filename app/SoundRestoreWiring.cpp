/*
 * Undoes an ended run's sound changes from its record. The next start and the watcher share
 * putBackLeft: the start queues it with no parent, the watcher calls it directly with the ended
 * app's pid.
 */
#include "app/SoundRestoreWiring.hpp"

#include <fmt/format.h>

#include "app/WatcherCopy.hpp"
#include "display/x11/X11DisplayWatchdog.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "relays/SoundRestoreRecord.hpp"

namespace tarnwick {

namespace {

// Puts back what the record left by an ended run tells of; the record goes
// once the sound server was reached.
void putBackLeft(SoundRestoreRecord& record, std::optional<int32_t> parent, const std::string& after) {
    const auto facts = record.leftBehind(parent);
    if (!facts) return;
    const auto done = putBackSound(*facts);
    // No result means the server was not reached, so the record stays for a later try; a result
    // with nothing in it still clears the record.
    if (!done) {
        audioLog().notice("[audio] the sound server does not answer: what Tarnwick (pid {}) left on it is put back later",
                          facts->owner.pid);
        return;
    }
    for (const auto& what : *done) audioLog().notice("{}", putBackLine(after, what));
    record.forget(*facts);
}

}  // namespace

std::shared_ptr<SoundRestoreRecord> makeSoundRestoreRecord() {
    // putBackEarlierSound accepts this null and does nothing.
    if (isRunningUnderTestHost()) return nullptr;
    return std::make_shared<SoundRestoreRecord>(SoundRestoreRecord::standardFile(), [] { startWatcherCopyOnce(); });
}

void putBackEarlierSound(const std::shared_ptr<SoundRestoreRecord>& record,
                         const std::shared_ptr<DispatchQueue>& soundQueue) {
    if (!record || !soundQueue) return;
    soundQueue->async([record] { putBackLeft(*record, std::nullopt, "after an earlier run ended"); });
}

void putBackSoundAfter(int32_t parent) {
    // Made without the callback that starts a watcher copy, since this already runs in the
    // watcher.
    SoundRestoreRecord record(SoundRestoreRecord::standardFile());
    putBackLeft(record, parent, fmt::format("after Tarnwick (pid {}) ended", parent));
}

}  // namespace tarnwick

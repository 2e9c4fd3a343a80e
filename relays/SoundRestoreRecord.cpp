/*
 * Keeps a small JSON file saying which sound devices were the defaults before this process changed
 * them, and which process wrote it. The file is written before a change and removed by its owner
 * when the output goes. A later process can ask for a record whose owner no longer runs, and
 * forget it afterwards. The mutex covers each read-then-write within this object, and the owner
 * check keeps one process from removing another's record in outputRemoved.
 */
#include "relays/SoundRestoreRecord.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/HomePaths.hpp"
#include "platform/JsonObjectReader.hpp"
#include "platform/Log.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/SoundOutputs.hpp"

namespace tarnwick {

// An unset device is left out of the object rather than written as null, and reads back as unset.
std::string SoundRestoreFacts::toJson() const {
    nlohmann::json object{{"pid", owner.pid}, {"started", owner.started}, {"server", server}};
    if (outputBefore) object["outputBefore"] = *outputBefore;
    if (inputBefore) object["inputBefore"] = *inputBefore;
    return object.dump() + "\n";
}

std::optional<SoundRestoreFacts> SoundRestoreFacts::fromJson(const std::string& text) {
    return readJsonRecord(text, [](const JsonObjectReader& o) -> std::optional<SoundRestoreFacts> {
        SoundRestoreFacts facts;
        facts.owner = {o.required<int32_t>("pid"), o.required<uint64_t>("started")};
        if (facts.owner.pid <= 0) return std::nullopt;
        facts.server = o.required<std::string>("server");
        facts.outputBefore = o.optional<std::string>("outputBefore");
        facts.inputBefore = o.optional<std::string>("inputBefore");
        return facts;
    });
}

// These names must not be recorded as the person's choice, since giving one back would point the
// defaults at the driver's own devices.
bool isOwnSoundDevice(const std::string& name) {
    return name == kIMacOutputUID || name == kCaptureDeviceUID || name == std::string(kIMacOutputUID) + ".monitor";
}

SoundRestoreRecord::SoundRestoreRecord(std::filesystem::path file, std::function<void()> beforeFirstWrite)
    : file_(std::move(file)), beforeFirstWrite_(std::move(beforeFirstWrite)) {}

std::filesystem::path SoundRestoreRecord::standardFile() { return HomePaths::logs() / "sound-restore.json"; }

std::optional<SoundRestoreFacts> SoundRestoreRecord::readLocked() const {
    std::ifstream in(file_);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return SoundRestoreFacts::fromJson(text.str());
}

void SoundRestoreRecord::writeLocked(const SoundRestoreFacts& facts) {
    // The exchange empties the callback before it runs, so later writes skip it. It runs while the
    // caller holds `mutex_`.
    if (auto first = std::exchange(beforeFirstWrite_, nullptr)) first();
    if (!HomePaths::writeFileAtomically(file_, facts.toJson()))
        Log("audio").error("[audio] what the sound server is given back after a crash is not recorded: {} cannot be written",
                           file_.string());
}

void SoundRestoreRecord::outputMaking(const std::string& server, const std::optional<std::string>& output,
                                      const std::optional<std::string>& input) {
    std::lock_guard lock(mutex_);
    const auto earlier = readLocked();
    SoundRestoreFacts facts;
    facts.owner = thisProcess();
    facts.server = server;
    // Takes the current default unless it is unset, empty or one of the driver's own, and then
    // keeps the earlier record's value. If a crashed run recorded "speakers" and the default is
    // still the iMac output, "speakers" carries over to the new record.
    auto person = [](const std::optional<std::string>& now, const std::optional<std::string>& before) {
        return now && !now->empty() && !isOwnSoundDevice(*now) ? now : before;
    };
    facts.outputBefore = person(output, earlier ? earlier->outputBefore : std::nullopt);
    facts.inputBefore = person(input, earlier ? earlier->inputBefore : std::nullopt);
    writeLocked(facts);
}

void SoundRestoreRecord::defaultOutputChanging(const std::string& previous) {
    if (previous.empty() || isOwnSoundDevice(previous)) return;
    std::lock_guard lock(mutex_);
    SoundRestoreFacts facts = readLocked().value_or(SoundRestoreFacts{});
    if (facts.owner != thisProcess() && facts.owner.pid != 0) {
        // An earlier run's record not yet put back: this run's own starts afresh.
        facts = SoundRestoreFacts{};
    }
    // When the record already belongs to this process, its server and input stay as they were and
    // only the output is replaced.
    facts.owner = thisProcess();
    facts.outputBefore = previous;
    writeLocked(facts);
}

void SoundRestoreRecord::outputRemoved() {
    std::lock_guard lock(mutex_);
    const auto facts = readLocked();
    // Another process's record stays in place, so that `leftBehind` can still find it.
    if (!facts || facts->owner != thisProcess()) return;
    std::error_code error;
    std::filesystem::remove(file_, error);
}

std::optional<SoundRestoreFacts> SoundRestoreRecord::read() const {
    std::lock_guard lock(mutex_);
    return readLocked();
}

// With `parent`, only a record written by that process id counts; without it, one from any process
// but this one. Either way the owner must have ended, as a live owner still needs its record.
std::optional<SoundRestoreFacts> SoundRestoreRecord::leftBehind(std::optional<int32_t> parent) const {
    auto facts = read();
    if (!facts) return std::nullopt;
    if (parent) return facts->owner.pid == *parent && !isRunning(facts->owner) ? facts : std::nullopt;
    return facts->owner != thisProcess() && !isRunning(facts->owner) ? facts : std::nullopt;
}

void SoundRestoreRecord::forget(const SoundRestoreFacts& facts) {
    std::lock_guard lock(mutex_);
    // Compares the whole record, so one written since the caller read `facts` is kept. A file that
    // is missing or unreadable also ends here.
    if (readLocked() != facts) return;
    std::error_code error;
    std::filesystem::remove(file_, error);
}

}  // namespace tarnwick

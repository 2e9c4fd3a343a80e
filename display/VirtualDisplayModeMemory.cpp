/*
 * Keeps the last mode of a display as a JSON record in user defaults, under a key built from the
 * receiver's numbers and identity. A display must be tracked before its events count. The
 * platform's callback posts each event to the main queue, where a set-mode event of a tracked
 * display makes the current mode be read and saved. The next display under the same key can then
 * load that record.
 */
#include "display/VirtualDisplayModeMemory.hpp"
#include "protocol/Json.hpp"

#include <nlohmann/json.hpp>

#include "platform/DispatchQueue.hpp"
#include "platform/MainQueue.hpp"
#include "platform/QueueChecker.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

VirtualDisplayModeMemory::VirtualDisplayModeMemory(std::shared_ptr<UserDefaults> defaults, ModeReader modeReader)
    : defaults_(std::move(defaults)), modeReader_(std::move(modeReader)) {}

VirtualDisplayModeMemory& VirtualDisplayModeMemory::shared() {
    static VirtualDisplayModeMemory memory(UserDefaults::standard());
    return memory;
}

// The identity goes last because it may itself hold dashes: the two numbers are digits only, so
// the first two dashes still separate the parts. Numbers 7 and 9 with identity "a-b" give
// "7-9-a-b".
std::string VirtualDisplayModeMemory::key(uint32_t productID, uint32_t serialNumber, const std::string& identity) {
    return std::to_string(productID) + "-" + std::to_string(serialNumber) + "-" + identity;
}

std::string VirtualDisplayModeMemory::defaultsKey(const std::string& memoryKey) {
    return "tarnwick.displayMode." + memoryKey;
}

std::optional<VirtualDisplayModeMemory::Choice> VirtualDisplayModeMemory::load(const std::string& key) const {
    if (!defaults_) return std::nullopt;
    auto data = defaults_->dataForKey(defaultsKey(key));
    if (!data) return std::nullopt;
    // These field names must match the ones save writes, or records already stored can no longer
    // be read.
    return readJsonRecord(*data, [](const JsonObjectReader& o) {
        return Choice{o.required<int64_t>("pointWidth"), o.required<int64_t>("pointHeight"),
                      o.required<int64_t>("pixelWidth"), o.required<int64_t>("pixelHeight"),
                      o.required<double>("refreshRate")};
    });
}

void VirtualDisplayModeMemory::save(const Choice& choice, const std::string& key) {
    if (!defaults_) return;
    nlohmann::json json{{"pointWidth", choice.pointWidth},
                        {"pointHeight", choice.pointHeight},
                        {"pixelWidth", choice.pixelWidth},
                        {"pixelHeight", choice.pixelHeight},
                        {"refreshRate", choice.refreshRate}};
    std::string text;
    try {
        text = json.dump();
    } catch (const std::exception&) {
        return;  // a rate that is not finite cannot be encoded: store nothing
    }
    defaults_->set(defaultsKey(key), DefaultsValue(Bytes(text.begin(), text.end())));
}

void VirtualDisplayModeMemory::track(DisplayID display, const std::string& key) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    trackedDisplays_[display] = key;
}

void VirtualDisplayModeMemory::untrack(DisplayID display) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    trackedDisplays_.erase(display);
}

void VirtualDisplayModeMemory::displayReconfigured(DisplayID display, uint32_t flags) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    auto it = trackedDisplays_.find(display);
    // The flags are a bit set, so 10 (8 + 2) counts as a set mode and 2 does not.
    if (it == trackedDisplays_.end() || (flags & displaySetModeFlag) == 0 || !modeReader_) return;
    // When no mode can be read, the record saved earlier stays as it is.
    if (auto mode = modeReader_(display)) save(*mode, it->second);
}

VirtualDisplayModeMemory::~VirtualDisplayModeMemory() {
    if (auto platform = registeredPlatform_.lock(); platform && registration_ != 0)
        platform->removeReconfigurationCallback(registration_);
}

std::function<void(DisplayID, uint32_t)> VirtualDisplayModeMemory::reconfigurationCallback() {
    // The weak pointer watches a small cell holding this memory's address, not the memory itself.
    // Locking it keeps only the cell alive, so the memory has to be destroyed on the main queue
    // for the check to hold.
    std::weak_ptr<VirtualDisplayModeMemory*> weak = self_;
    return [weak](DisplayID display, uint32_t flags) {
        MainQueue::get()->async([weak, display, flags] {
            if (auto self = weak.lock()) (*self)->displayReconfigured(display, flags);
        });
    };
}

void VirtualDisplayModeMemory::registerWith(const std::shared_ptr<VirtualDisplayPlatform>& platform) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (!platform || isRegistered()) return;
    // Held weakly so that the reader does not keep the platform alive; once it is gone, reads give
    // no mode.
    std::weak_ptr<VirtualDisplayPlatform> weak = platform;
    setModeReader([weak](DisplayID display) -> std::optional<DisplayModeInfo> {
        auto p = weak.lock();
        return p ? p->currentMode(display) : std::nullopt;
    });
    registration_ = platform->registerReconfigurationCallback(reconfigurationCallback());
    // The platform is noted only on success, so the destructor never removes a registration that
    // was refused.
    if (registration_ != 0) registeredPlatform_ = platform;
}

}  // namespace tarnwick

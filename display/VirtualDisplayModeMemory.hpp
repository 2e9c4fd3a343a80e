#pragma once
// Remembers, per receiver, the mode its virtual display was last set to, so
// that the next display made for that receiver starts in it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "display/VirtualDisplayPlatform.hpp"
#include "platform/MainQueue.hpp"
#include "platform/QueueChecker.hpp"

namespace tarnwick {

class UserDefaults;

class VirtualDisplayModeMemory {
public:
    // pointWidth, pointHeight, pixelWidth, pixelHeight, refreshRate.
    using Choice = DisplayModeInfo;
    using ModeReader = std::function<std::optional<Choice>(DisplayID)>;

    explicit VirtualDisplayModeMemory(std::shared_ptr<UserDefaults> defaults, ModeReader modeReader = {});
    // Ends the platform registration; events already posted are dropped.
    ~VirtualDisplayModeMemory();
    VirtualDisplayModeMemory(const VirtualDisplayModeMemory&) = delete;
    VirtualDisplayModeMemory& operator=(const VirtualDisplayModeMemory&) = delete;

    // The process-wide memory over the standard defaults, made on first use.
    static VirtualDisplayModeMemory& shared();

    static std::string key(uint32_t productID, uint32_t serialNumber, const std::string& identity);
    static std::string defaultsKey(const std::string& memoryKey);

    std::optional<Choice> load(const std::string& key) const;
    void save(const Choice& choice, const std::string& key);
    void track(DisplayID display, const std::string& key);
    void untrack(DisplayID display);
    // The body of the reconfiguration callback, on the main queue.
    void displayReconfigured(DisplayID display, uint32_t flags);
    // The callback handed to the platform: it only posts to the main queue, and
    // what it posts does nothing once this memory is gone.
    std::function<void(DisplayID, uint32_t)> reconfigurationCallback();
    // Reads modes from `platform` and registers the callback with it, unless a
    // registration holds already (a refused one is tried again next time).
    void registerWith(const std::shared_ptr<VirtualDisplayPlatform>& platform);
    bool isRegistered() const { return registration_ != 0; }

    void setModeReader(ModeReader reader) { modeReader_ = std::move(reader); }
    void setDefaults(std::shared_ptr<UserDefaults> defaults) { defaults_ = std::move(defaults); }
    const std::map<DisplayID, std::string>& trackedDisplays() const { return trackedDisplays_; }

private:
    QueueChecker queueChecker_{MainQueue::get()};
    // Lives as long as this memory: posted events hold it weakly.
    std::shared_ptr<VirtualDisplayModeMemory*> self_ = std::make_shared<VirtualDisplayModeMemory*>(this);
    std::weak_ptr<VirtualDisplayPlatform> registeredPlatform_;
    uint64_t registration_ = 0;
    std::shared_ptr<UserDefaults> defaults_;
    ModeReader modeReader_;
    std::map<DisplayID, std::string> trackedDisplays_;
};

}  // namespace tarnwick

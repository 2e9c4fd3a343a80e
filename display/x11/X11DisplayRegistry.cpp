#include "display/x11/X11DisplayRegistry.hpp"

#include <map>
#include <mutex>

namespace tarnwick::x11 {
namespace {

std::mutex mutex;
std::map<std::pair<std::string, DisplayID>, VirtualDisplayRecord>& records() {
    static std::map<std::pair<std::string, DisplayID>, VirtualDisplayRecord> map;
    return map;
}

}  // namespace

void rememberVirtualDisplay(const std::string& server, DisplayID display, VirtualDisplayRecord record) {
    std::lock_guard guard(mutex);
    records()[{server, display}] = std::move(record);
}

void forgetVirtualDisplay(const std::string& server, DisplayID display) {
    std::lock_guard guard(mutex);
    records().erase({server, display});
}

std::optional<VirtualDisplayRecord> virtualDisplayRecord(const std::string& server, DisplayID display) {
    std::lock_guard guard(mutex);
    auto it = records().find({server, display});
    if (it == records().end()) return std::nullopt;
    return it->second;
}

bool setVirtualDisplayCurrentMode(const std::string& server, DisplayID display, const DisplayModeInfo& mode) {
    std::lock_guard guard(mutex);
    auto it = records().find({server, display});
    if (it == records().end()) return false;
    it->second.current = mode;
    return true;
}

bool placeVirtualDisplay(Server& server, const Monitor& wanted) {
    const std::string& name = server.displayName();
    std::optional<OutputLease> lease;
    {
        std::lock_guard guard(mutex);
        auto it = records().find({name, wanted.name});
        if (it != records().end()) lease = it->second.output;
    }
    if (!lease) return server.setMonitor(wanted);
    if (!moveLeasedMonitor(server, *lease, wanted)) return false;
    std::lock_guard guard(mutex);
    auto it = records().find({name, wanted.name});
    if (it != records().end()) it->second.output = lease;
    return true;
}

}  // namespace tarnwick::x11

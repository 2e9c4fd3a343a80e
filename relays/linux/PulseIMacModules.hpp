#pragma once
// The sound server modules behind the driver's two devices: a null sink that
// is the iMac output and a source over its monitor that is the capture
// device. Ours are told apart from anyone else's by how their arguments
// begin. Used with the loop's lock held; included only by the Linux
// backends' sources.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "relays/AudioCaptureDevice.hpp"
#include "relays/SoundOutputs.hpp"
#include "relays/linux/PulseServer.hpp"

namespace tarnwick::PulseIMacModules {

inline const std::string kSinkArguments =
    std::string("sink_name=") + kIMacOutputUID + " rate=48000 channels=2 format=float32le";
inline const std::string kSourceArguments = std::string("source_name=") + kCaptureDeviceUID + " master=" +
                                            kIMacOutputUID + ".monitor rate=48000 channels=2 format=float32le";

struct ModuleRow {
    uint32_t index;
    std::string name;
    std::string arguments;
};

inline void onModule(pa_context*, const pa_module_info* info, int eol, void* user) {
    if (eol != 0 || !info) return;
    static_cast<std::vector<ModuleRow>*>(user)->push_back(
        {info->index, info->name ? info->name : "", info->argument ? info->argument : ""});
}

inline bool isOurs(const ModuleRow& row) {
    return row.arguments.starts_with(kSinkArguments) || row.arguments.starts_with(kSourceArguments);
}

// Our modules on the server now; none when the list cannot be read.
inline std::vector<ModuleRow> ours(PulseServer& pulse, pa_context* context) {
    std::vector<ModuleRow> rows;
    if (!pulse.wait(pa_context_get_module_info_list(context, onModule, &rows))) return {};
    std::erase_if(rows, [](const ModuleRow& row) { return !isOurs(row); });
    // The capture source goes first: it hangs on the sink's monitor.
    std::stable_partition(rows.begin(), rows.end(), [](const ModuleRow& row) { return row.name == "module-remap-source"; });
    return rows;
}

// Unloads our modules; how many were there.
inline size_t removeOurs(PulseServer& pulse, pa_context* context) {
    const auto rows = ours(pulse, context);
    for (const ModuleRow& row : rows) pulse.wait(pa_context_unload_module(context, row.index, nullptr, nullptr));
    return rows.size();
}

}  // namespace tarnwick::PulseIMacModules

#pragma once
// The sound server modules behind the driver's two devices: a null sink that
// is the iMac output and a source over its monitor that is the capture
// device. Every copy of the app makes them with the same names and the same
// beginning of their arguments; each copy marks its own with the mark of its
// data folder (a "tarnwick.owner" property of the sink and the source), so
// that a copy under another home on the same desktop, whose modules carry
// another mark, is never touched. Used with the loop's lock held; included
// only by the Linux backends' sources.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <optional>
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
inline constexpr const char* kOwnerProperty = "tarnwick.owner";

// The whole arguments of one copy's modules: `mark` is its data folder's, and
// `description` (the iMac output's name) holds no quote or backslash.
inline std::string sinkArguments(const std::string& mark, const std::string& description) {
    return kSinkArguments + " channel_map=front-left,front-right sink_properties='device.description=\"" + description +
           "\" " + kOwnerProperty + "=" + mark + "'";
}
// A session manager that ranks inputs (PipeWire's) ranks the capture below every other input.
inline std::string sourceArguments(const std::string& mark) {
    return kSourceArguments + " source_properties='device.description=" + kCaptureDeviceUID +
           " priority.session=-1 " + kOwnerProperty + "=" + mark + "'";
}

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

// A module of the iMac's devices, whichever copy made it.
inline bool isIMacModule(const ModuleRow& row) {
    return row.arguments.starts_with(kSinkArguments) || row.arguments.starts_with(kSourceArguments);
}

// A module of the iMac's devices that the copy of `mark` made.
inline bool isOwnedBy(const ModuleRow& row, const std::string& mark) {
    if (!isIMacModule(row)) return false;
    const std::string property = std::string(" ") + kOwnerProperty + "=" + mark;
    const auto at = row.arguments.find(property);
    if (at == std::string::npos) return false;
    const auto after = at + property.size();
    return after == row.arguments.size() || row.arguments[after] == '\'' || row.arguments[after] == ' ';
}

// The copy of `mark`'s modules on the server now, the capture source first
// (it hangs on the sink's monitor); none when the list cannot be read.
inline std::vector<ModuleRow> ours(PulseServer& pulse, pa_context* context, const std::string& mark) {
    std::vector<ModuleRow> rows;
    if (!pulse.wait(pa_context_get_module_info_list(context, onModule, &rows))) return {};
    std::erase_if(rows, [&](const ModuleRow& row) { return !isOwnedBy(row, mark); });
    std::stable_partition(rows.begin(), rows.end(), [](const ModuleRow& row) { return row.name == "module-remap-source"; });
    return rows;
}

// Unloads the copy of `mark`'s modules; with `only`, just those of these
// indexes (the ones one device loaded). How many were unloaded.
inline size_t removeOurs(PulseServer& pulse, pa_context* context, const std::string& mark,
                         const std::optional<std::vector<uint32_t>>& only = std::nullopt) {
    auto rows = ours(pulse, context, mark);
    if (only)
        std::erase_if(rows, [&](const ModuleRow& row) { return std::find(only->begin(), only->end(), row.index) == only->end(); });
    for (const ModuleRow& row : rows) pulse.wait(pa_context_unload_module(context, row.index, nullptr, nullptr));
    return rows.size();
}

// Whose the iMac output of that name on the server is.
enum class OutputOwner { none, ours, another };

inline OutputOwner outputOwner(PulseServer& pulse, pa_context* context, const std::string& mark) {
    struct Seen {
        const std::string& mark;
        OutputOwner owner = OutputOwner::none;
    } seen{mark};
    auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto& seen = *static_cast<Seen*>(user);
        if (eol != 0 || !info || !info->name || std::string(info->name) != kIMacOutputUID) return;
        const char* owner = info->proplist ? pa_proplist_gets(info->proplist, kOwnerProperty) : nullptr;
        // Another's (a copy under another home, or a sink someone else named so) wins over ours.
        if (owner && seen.mark == owner) {
            if (seen.owner == OutputOwner::none) seen.owner = OutputOwner::ours;
        } else {
            seen.owner = OutputOwner::another;
        }
    };
    if (!pulse.wait(pa_context_get_sink_info_list(context, onSink, &seen))) return OutputOwner::none;
    return seen.owner;
}

}  // namespace tarnwick::PulseIMacModules

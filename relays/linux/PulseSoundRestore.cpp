// What a run that ended without its clean-up left on the sound server, put
// back over a connection of its own: the person's default output and input
// first (while one of the app's own devices holds their place; a server that
// remembers its default, as PulseAudio's default-device-restore and
// PipeWire's session manager do, keeps the person's from then on), then the
// iMac output and the capture device go. Only what this copy's data folder
// made counts: devices of the same names that a copy under another home made
// (another mark) hold nobody's place of ours and stay.
#include <pulse/pulseaudio.h>

#include "platform/HomePaths.hpp"
#include "relays/SoundRestoreRecord.hpp"
#include "relays/linux/PulseIMacModules.hpp"
#include "relays/linux/PulseServer.hpp"

namespace tarnwick {

namespace {

void onSinkFound(pa_context*, const pa_sink_info* info, int eol, void* found) {
    if (eol == 0 && info) *static_cast<bool*>(found) = true;
}
void onSourceFound(pa_context*, const pa_source_info* info, int eol, void* found) {
    if (eol == 0 && info) *static_cast<bool*>(found) = true;
}
void onDefaultSet(pa_context*, int success, void* user) { *static_cast<bool*>(user) = success != 0; }

bool hasSink(PulseServer& pulse, pa_context* context, const std::string& name) {
    bool found = false;
    return pulse.wait(pa_context_get_sink_info_by_name(context, name.c_str(), onSinkFound, &found)) && found;
}
bool hasSource(PulseServer& pulse, pa_context* context, const std::string& name) {
    bool found = false;
    return pulse.wait(pa_context_get_source_info_by_name(context, name.c_str(), onSourceFound, &found)) && found;
}

// The person's device back as the default, when one of ours holds its place and it is still there.
template <typename Has, typename SetDefault>
std::optional<std::string> giveBack(bool oursStand, const std::optional<std::string>& now,
                                    const std::optional<std::string>& before, Has has, SetDefault setDefault) {
    if (!oursStand || !now || !isOwnSoundDevice(*now) || !before || before->empty() || isOwnSoundDevice(*before))
        return std::nullopt;
    if (!has(*before) || !setDefault(*before)) return std::nullopt;
    return before;
}

}  // namespace

std::optional<std::vector<std::string>> putBackSound(const SoundRestoreFacts& facts) {
    PulseServer pulse(facts.server);
    const std::string mark = HomePaths::dataFolderMark();
    std::vector<std::string> done;
    const bool reached = pulse.locked([&](pa_context* context) {
        PulseDefaults now;
        if (!readPulseDefaults(pulse, context, now)) return false;
        // The iMac output (and with it its monitor and the capture source) is this copy's.
        const bool oursStand =
            PulseIMacModules::outputOwner(pulse, context, mark) == PulseIMacModules::OutputOwner::ours;
        auto setOutput = [&](const std::string& name) {
            bool success = false;
            return pulse.wait(pa_context_set_default_sink(context, name.c_str(), onDefaultSet, &success)) && success;
        };
        auto setInput = [&](const std::string& name) {
            bool success = false;
            return pulse.wait(pa_context_set_default_source(context, name.c_str(), onDefaultSet, &success)) && success;
        };
        auto output = giveBack(
            oursStand, now.output, facts.outputBefore, [&](const std::string& n) { return hasSink(pulse, context, n); },
            setOutput);
        if (output) done.push_back("the default output " + *output);
        auto input = giveBack(
            oursStand, now.input, facts.inputBefore, [&](const std::string& n) { return hasSource(pulse, context, n); },
            setInput);
        if (input) done.push_back("the default input " + *input);
        if (PulseIMacModules::removeOurs(pulse, context, mark) > 0) done.push_back("the iMac output removed");
        return true;
    });
    if (!reached) return std::nullopt;
    return done;
}

}  // namespace tarnwick

/*
 * Puts another input back whenever the server's default source is one of ours. A look is a chain
 * of two requests: look() asks for the server info, onServer() ends there or asks for the source
 * list, and onSource() picks a replacement for restore(). The callbacks run later on the loop, so
 * operation_ holds the request under way, looking_ spans the whole chain and lookAgain_ remembers
 * a change heard meanwhile.
 */
#include "relays/linux/PulseDefaultInputGuard.hpp"

#include <utility>

#include "platform/Log.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/SoundOutputs.hpp"

namespace tarnwick {

// Compares whole names, so a source whose name merely begins like one of ours is not taken for it.
bool PulseDefaultInputGuard::isIMacSource(const std::string& name) {
    return name == kCaptureDeviceUID || name == std::string(kIMacOutputUID) + ".monitor";
}

void PulseDefaultInputGuard::start(pa_context* context, std::string before) {
    stop();
    context_ = pa_context_ref(context);  // held while the guard is: stop() may come after the connection died
    // One of ours is never kept as the input to go back to; an empty before_ leaves the choice to
    // the source list.
    before_ = isIMacSource(before) ? std::string() : std::move(before);
    look();
}

void PulseDefaultInputGuard::stop() {
    if (operation_) {
        // Cancelled before it is let go, so that no callback comes later with a pointer to this
        // guard.
        pa_operation_cancel(operation_);
        pa_operation_unref(operation_);
        operation_ = nullptr;
    }
    // A cancelled look never reaches the callbacks that clear these; left set, they would make the
    // next start() only ask for a look that never comes.
    looking_ = lookAgain_ = false;
    if (context_) pa_context_unref(std::exchange(context_, nullptr));
}

void PulseDefaultInputGuard::heard(pa_subscription_event_type_t type) {
    // The type carries facility and kind together: a server change is 0x17, and the mask leaves
    // 0x07, the server facility.
    if (context_ && (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER) look();
}

// Takes over the caller's reference and drops the one before without cancelling it; null just lets
// go.
void PulseDefaultInputGuard::keep(pa_operation* operation) {
    if (operation_) pa_operation_unref(operation_);
    operation_ = operation;
}

// One look at a time: a change during a look asks for another after it.
void PulseDefaultInputGuard::look() {
    if (looking_) {
        lookAgain_ = true;
        return;
    }
    looking_ = true;
    lookAgain_ = false;
    keep(pa_context_get_server_info(context_, onServer, this));
    // No request means no callback, which would otherwise leave looking_ set for good.
    if (!operation_) looking_ = false;
}

void PulseDefaultInputGuard::onServer(pa_context* context, const pa_server_info* info, void* self) {
    auto& guard = *static_cast<PulseDefaultInputGuard*>(self);
    const bool ours = info && info->default_source_name && isIMacSource(info->default_source_name);
    if (ours) {
        guard.beforeFound_ = false;
        guard.bestMicrophone_.clear();
        guard.bestMonitor_.clear();
        guard.keep(pa_context_get_source_info_list(context, onSource, self));
        // The look goes on in onSource(), so looking_ stays set.
        if (guard.operation_) return;
    }
    guard.keep(nullptr);
    // Cleared before look(), which would otherwise only set lookAgain_ again.
    guard.looking_ = false;
    if (guard.lookAgain_) guard.look();
}

void PulseDefaultInputGuard::onSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto& guard = *static_cast<PulseDefaultInputGuard*>(self);
    if (eol == 0) {
        if (!info || !info->name || isIMacSource(info->name)) return;
        const std::string name = info->name;
        if (name == guard.before_) guard.beforeFound_ = true;
        // A source that monitors no sink counts as a microphone; the first of each kind in the
        // server's order is kept.
        auto& best = info->monitor_of_sink == PA_INVALID_INDEX ? guard.bestMicrophone_ : guard.bestMonitor_;
        if (best.empty()) best = name;
        return;
    }
    std::string choice;  // nothing when the list could not be read
    // With before_ gone and a list of "hdmi.monitor" then "mic-b", beforeFound_ is false and
    // "mic-b" is chosen, though the monitor came first.
    if (eol > 0)
        choice = guard.beforeFound_ ? guard.before_
                                    : !guard.bestMicrophone_.empty() ? guard.bestMicrophone_ : guard.bestMonitor_;
    guard.keep(nullptr);
    guard.looking_ = false;
    // The change made here can come back as a server event; that look finds a default that is not
    // ours and ends.
    if (!choice.empty()) guard.restore(choice);
    if (guard.lookAgain_) guard.look();
}

void PulseDefaultInputGuard::restore(const std::string& name) {
    if (pa_operation* done = pa_context_set_default_source(context_, name.c_str(), nullptr, nullptr))
        pa_operation_unref(done);
    Log("audio").notice("sound: the iMac's sound is not the default input: {} is again", name);
}

}  // namespace tarnwick

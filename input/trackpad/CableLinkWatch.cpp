/*
 * Reads the link state once at construction and then on a self-renewing timer, comparing each
 * known reading with the last known one and calling back when they differ.
 */
#include "input/trackpad/CableLinkWatch.hpp"

namespace tarnwick {

struct CableLinkWatch::State : std::enable_shared_from_this<State> {
    Ports ports;
    std::function<void(bool)> changed;
    std::optional<bool> last;

    void read() {
        const auto up = ports.linkUp ? ports.linkUp() : std::nullopt;
        // An unknown reading neither reports nor overwrites `last`: up, unknown, down gives one
        // call, with false. If the first reading is unknown, the first known one is remembered
        // silently.
        if (up && last && *up != *last) changed(*up);
        if (up) last = up;
    }
    void next() {
        // The pending timer holds only a weak pointer, so destroying the watch frees the state and
        // the next firing does nothing.
        std::weak_ptr<State> weak = weak_from_this();
        ports.schedule(kInterval, [weak] {
            if (auto self = weak.lock()) {
                self->read();
                self->next();
            }
        });
    }
};

CableLinkWatch::CableLinkWatch(Ports ports, std::function<void(bool up)> changed)
    : state_(std::make_shared<State>()) {
    state_->ports = std::move(ports);
    state_->changed = std::move(changed);
    if (!state_->ports.schedule || !state_->ports.linkUp) return;
    state_->read();  // the value at the start is only remembered
    state_->next();
}

CableLinkWatch::~CableLinkWatch() = default;

}  // namespace tarnwick

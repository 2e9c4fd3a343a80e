#include "input/watch/HotKeyLetGo.hpp"

#include <utility>

namespace tarnwick {

std::shared_ptr<HotKeyLetGo> HotKeyLetGo::make(std::function<bool()> keyDown, Clock clock) {
    return std::shared_ptr<HotKeyLetGo>(new HotKeyLetGo(std::move(keyDown), std::move(clock)));
}

void HotKeyLetGo::pressed(std::function<void()> action) {
    if (waiting_) return;
    waiting_ = std::move(action);
    look();
}

void HotKeyLetGo::look() {
    if (!waiting_) return;
    if (keyDown_()) {
        std::weak_ptr<HotKeyLetGo> weak = weak_from_this();
        clock_.schedule(lookSeconds, [weak] {
            if (auto self = weak.lock()) self->look();
        });
        return;
    }
    auto action = std::exchange(waiting_, nullptr);
    action();
}

}  // namespace tarnwick

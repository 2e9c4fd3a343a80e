// Injection state and event dispatch: applying one event, stamping pointer
// events, the system shortcuts and the clean-up of held input.
#include "input/SenderInputInjection.hpp"

#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/InputMessages.hpp"

namespace tarnwick {

namespace {

struct MotionKind {
    const char* kind;
    uint32_t type;
    uint32_t button;
};
constexpr MotionKind kMotionKinds[] = {{"move", SyntheticEventType::mouseMoved, 0},
                                       {"leftDrag", SyntheticEventType::leftMouseDragged, 0},
                                       {"rightDrag", SyntheticEventType::rightMouseDragged, 1},
                                       {"otherDrag", SyntheticEventType::otherMouseDragged, 2}};
constexpr MotionKind kButtonKinds[] = {{"leftDown", 1, 0},  {"leftUp", 2, 0},    {"rightDown", 3, 1},
                                       {"rightUp", 4, 1},   {"otherDown", 25, 2}, {"otherUp", 26, 2}};

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::shared_ptr<SenderInputInjection> SenderInputInjection::make(InputInjectionHooks hooks) {
    return std::shared_ptr<SenderInputInjection>(new SenderInputInjection(std::move(hooks)));
}

SenderInputInjection::SenderInputInjection(InputInjectionHooks hooks)
    : hooks_(std::move(hooks)), displays_(hooks_.readDisplays) {}

double SenderInputInjection::now() const { return hooks_.clock.now ? hooks_.clock.now() : uptimeSeconds(); }

void SenderInputInjection::setContext(SenderInputContext context) {
    std::lock_guard guard(lock_);
    context_ = std::move(context);
}

SenderInputContext SenderInputInjection::context() const {
    std::lock_guard guard(lock_);
    return context_;
}

int64_t SenderInputInjection::receivedCount() const {
    std::lock_guard guard(lock_);
    return receivedCount_;
}

void SenderInputInjection::logApplying(const std::string& kind) {
    if (!hooks_.log) return;
    const bool sampled = kind == "move" || kind == "scroll" || endsWith(kind, "Drag");
    if (!sampled) return hooks_.log->logApplyingEvent(kind);
    if (hooks_.log->takeSample()) hooks_.log->write("sender applying incoming event kind=" + loggableKind(kind));
}

void SenderInputInjection::logInjection(InputDebugLog::Context context) {
    if (hooks_.log) hooks_.log->logInjectionState(context, hooks_.trusted());
}

void SenderInputInjection::apply(const MonitorInputEvent& event, std::optional<int64_t> clickCount) {
    std::lock_guard guard(lock_);
    const int64_t count = ++receivedCount_;
    if (hooks_.log && (count <= 20 || count % 100 == 0)) hooks_.log->logReceived(count, event);
    if (!context_.sessionActive) return;
    motion_.resetIfNeeded(event.kind);
    if (buttons_.anyDown()) buttons_.lastActivity = now();
    armButtonWatchdog();
    logApplying(event.kind);
    for (const auto& m : kMotionKinds) {
        if (event.kind != m.kind) continue;
        const bool precise = event.preciseDX.has_value() || event.preciseDY.has_value();
        const double dx = event.preciseDX.value_or(static_cast<double>(event.dx.value_or(0)));
        const double dy = event.preciseDY.value_or(static_cast<double>(event.dy.value_or(0)));
        return injectMotion(precise, m.type, m.button, dx, dy);
    }
    for (const auto& b : kButtonKinds) {
        if (event.kind != b.kind) continue;
        return postButton(b.type, b.button, clickCount);
    }
    if (event.kind == "scroll") return postScroll(event);
    if (event.kind == "keyDown" && event.keyCode) return keyDown(*event.keyCode);
    if (event.kind == "keyUp" && event.keyCode) return keyUp(*event.keyCode);
}

void SenderInputInjection::postTimed(SyntheticEvent event) {
    aligner_.stamp(uptimeNanoseconds(), [&](uint64_t stamp) {
        event.timestamp = stamp;
        hooks_.pointerDispatch(event);
    });
}

SyntheticEvent SenderInputInjection::pointerEvent(uint32_t type, uint32_t button, InputPoint at) const {
    SyntheticEvent event;
    event.type = type;
    event.button = button;
    event.point = at;
    event.flags = currentModifierFlags() & ModifierFlag::pointerMask;
    event.userData = injectedEventTag;
    return event;
}

void SenderInputInjection::postSystemShortcut(uint16_t arrowKeyCode, InputDebugLog::Context context) {
    std::lock_guard guard(lock_);
    if (!context_.sessionActive) return;
    logInjection(context);
    constexpr uint64_t kArrowFlags = 0xA40000;  // control, numeric pad, function key
    postKeyEvent(59, true, ModifierFlag::control);
    postKeyEvent(arrowKeyCode, true, kArrowFlags);
    postKeyEvent(arrowKeyCode, false, kArrowFlags);
    postKeyEvent(59, false, 0);
}

void SenderInputInjection::releaseHeldInputAndReset() {
    std::lock_guard guard(lock_);
    const InputDeviceState held = buttons_;
    if (held.left) postButton(SyntheticEventType::leftMouseUp, 0, std::nullopt);
    if (held.right) postButton(SyntheticEventType::rightMouseUp, 1, std::nullopt);
    if (held.middle) postButton(SyntheticEventType::otherMouseUp, 2, std::nullopt);
    releaseHeldModifiers();
    hooks_.releaseDispatched();
    watchdogGeneration_ += 1;
    location_.reset();
    motion_ = {};
    spline_ = {};
    accelerationLastUptime_.reset();
    lastMotionUptime_.reset();
    mouseHandler_ = {};
    clicks_ = {};
    buttons_ = {};
    heldModifiers_.clear();
    suppressedTrigger_.reset();
}

void SenderInputInjection::forgetPointerAnchor() {
    std::lock_guard guard(lock_);
    location_.reset();
    spline_.previous.reset();
}

void SenderInputInjection::resetMotion() {
    std::lock_guard guard(lock_);
    motion_.resetIfNeeded("resetInputMotion");
}

void SenderInputInjection::refreshKeptDisplays() { displays_.refreshDisplays(); }

std::optional<InputPoint> SenderInputInjection::location() const {
    std::lock_guard guard(lock_);
    return location_;
}

InputDeviceState SenderInputInjection::buttons() const {
    std::lock_guard guard(lock_);
    return buttons_;
}

PointerGainLog SenderInputInjection::gain() const {
    std::lock_guard guard(lock_);
    return gain_;
}

}  // namespace tarnwick

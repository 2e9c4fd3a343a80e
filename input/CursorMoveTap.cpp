#include "input/CursorMoveTap.hpp"

namespace tarnwick {

CursorMoveTap::CursorMoveTap(std::shared_ptr<CursorMoveTapBackend> backend, bool idleEnabled,
                             std::function<void()> onMove, std::function<double()> wallClock,
                             std::function<double()> uptime)
    : backend_(std::move(backend)),
      idleEnabled_(idleEnabled),
      onMove_(std::move(onMove)),
      wallClock_(std::move(wallClock)),
      uptime_(std::move(uptime)) {}

CursorMoveTap::~CursorMoveTap() { stop(); }

bool CursorMoveTap::start() {
    stop();
    if (!backend_) return false;
    // The backend's thread calls back only until stop() returns, which the
    // destructor does before this object goes.
    const bool ok = backend_->start(idleEnabled_, [this](const CursorMoveEvent& event) { handle(event); });
    std::lock_guard lock(mutex_);
    installed_ = ok;
    return ok;
}

void CursorMoveTap::stop() {
    bool wasInstalled = false;
    {
        std::lock_guard lock(mutex_);
        wasInstalled = installed_;
        installed_ = false;
        last_.reset();
    }
    if (wasInstalled) backend_->stop();
}

bool CursorMoveTap::installed() const {
    std::lock_guard lock(mutex_);
    return installed_;
}

void CursorMoveTap::handle(const CursorMoveEvent& event) {
    const double wall = wallClock_();
    const double now = uptime_();
    bool used = false;
    {
        std::lock_guard lock(mutex_);
        lastNative_ = !event.injected;
        if (event.motion) motionAt_ = now;
        used = used_;
        if (used_) last_ = Sample{event.x, event.y, wall};
    }
    if ((used || idleEnabled_) && onMove_) onMove_();
}

void CursorMoveTap::setUsed(bool used) {
    std::lock_guard lock(mutex_);
    used_ = used;
    if (!used) last_.reset();
}

bool CursorMoveTap::used() const {
    std::lock_guard lock(mutex_);
    return used_;
}

std::optional<CursorMoveTap::Sample> CursorMoveTap::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

bool CursorMoveTap::lastNative() const {
    std::lock_guard lock(mutex_);
    return lastNative_;
}

std::optional<double> CursorMoveTap::secondsSinceMotion() const {
    std::optional<double> at;
    {
        std::lock_guard lock(mutex_);
        at = motionAt_;
    }
    if (!at) return std::nullopt;
    return uptime_() - *at;
}

}  // namespace tarnwick

/*
 * Samples the pointer and sends a lane datagram when its stream pixel or the buttons differ from
 * the last recorded sample. The clock calls tick(), which takes a position from the move tap or
 * the pointer port, maps it to stream pixels, compares it, then encodes, seals and sends. Still
 * samples go through restIfStill(), which slows the clock; a change or wakeFromIdle() restores the
 * pace. The run, the handlers and the tap are shared between threads under mutex_, while the last
 * sample and the idle state are touched only on the queue.
 */
#include "input/CursorLaneSampler.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <random>

#include "input/CursorLaneDatagram.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {

constexpr int kDefaultHz = 240;
constexpr int kLargestHz = 1000;
constexpr double kTapSampleAge = 0.05;  // a tap position older than this is not used

uint32_t randomOddGeneration() {
    std::random_device device;
    std::uniform_int_distribution<uint32_t> pick(1, 0xFFFFFFFFu);
    // The low bit survives the constructor's cast to 16 bits, so a sampler's generation is never
    // 0, the value sessionCursorDatagram() leaves in its datagrams.
    return pick(device) | 1u;
}

CursorLaneForm formFor(int version) {
    if (version >= 3) return CursorLaneForm::tkc3;
    if (version == 2) return CursorLaneForm::tkc2;
    return CursorLaneForm::tkc1;
}

// Blocks already queued are not withdrawn. Each start and stop raises generation_ instead, and a
// block carrying an older number does nothing when it fires, so a change of pace never leaves two
// chains of ticks running.
class QueueSamplerClock final : public CursorSamplerClock, public std::enable_shared_from_this<QueueSamplerClock> {
public:
    explicit QueueSamplerClock(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}

    bool isRunning() const override {
        std::lock_guard lock(mutex_);
        return running_;
    }

    // A clock already running keeps its handler and takes the new pace.
    void start(int hz, uint64_t, std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        // A rate of 0 or less is taken as 1, which keeps the division defined.
        interval_ = 1.0 / std::max(hz, 1);
        if (!running_) handler_ = std::move(handler);
        running_ = true;
        const uint64_t generation = ++generation_;
        next_ = queue_->now() + interval_;
        scheduleLocked(generation);
    }

    // A handler that fire() has already copied can still run once after this returns; tick()
    // checks running_ for that reason.
    void stop() override {
        std::lock_guard lock(mutex_);
        running_ = false;
        ++generation_;
        handler_ = nullptr;
    }

private:
    void scheduleLocked(uint64_t generation) {
        // A weak pointer, so a pending block does not keep the clock alive.
        std::weak_ptr<QueueSamplerClock> weak = weak_from_this();
        queue_->asyncAfter(std::max(0.0, next_ - queue_->now()), [weak, generation] {
            if (auto self = weak.lock()) self->fire(generation);
        });
    }

    void fire(uint64_t generation) {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            if (!running_ || generation != generation_) return;  // stopped, or started again since
            // Counted from the last deadline and not from now, so small delays do not add up.
            next_ += interval_;
            const double now = queue_->now();
            // At 20 a second with a deadline of 1.00 reached at 1.12, the next would be 1.05,
            // already past, so it becomes 1.17.
            if (next_ <= now) next_ = now + interval_;  // late: skip the missed ticks
            scheduleLocked(generation);
            handler = handler_;
        }
        // Called without the lock because tick() may call start() on this same clock, which takes
        // mutex_.
        if (handler) handler();
    }

    const std::shared_ptr<DispatchQueue> queue_;
    mutable std::mutex mutex_;
    std::function<void()> handler_;  // guarded by mutex_, like the fields below
    double interval_ = 1.0 / 240;
    double next_ = 0;
    uint64_t generation_ = 0;
    bool running_ = false;
};

}  // namespace

std::shared_ptr<CursorSamplerClock> makeQueueSamplerClock(std::shared_ptr<DispatchQueue> queue) {
    return std::make_shared<QueueSamplerClock>(std::move(queue));
}

int cursorSampleRate(const std::optional<std::string>& value) {
    if (!value || value->empty()) return kDefaultHz;
    std::string_view text = *value;
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a leading plus.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return kDefaultHz;
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Trailing characters or a number too large for int64_t give the default: "60hz" gives 240,
    // "5000" goes on to be capped at 1000.
    if (error != std::errc() || end != text.data() + text.size()) return kDefaultHz;
    if (negative) return 0;
    return static_cast<int>(std::min<int64_t>(number, kLargestHz));
}

bool cursorIdleEnabled(const std::optional<std::string>& environment, bool storedSetting) {
    if (!environment) return storedSetting;
    std::string lower;
    // The cast matters: tolower is undefined for a negative char other than EOF.
    for (char c : *environment) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower == "1" || lower == "true" || lower == "yes";
}

std::optional<bool> cursorIdleSetting(const std::optional<std::string>& environment, const UserDefaults& defaults) {
    if (environment) return cursorIdleEnabled(environment, false);
    static constexpr const char* kKeys[] = {"TK_CURSOR_IDLE", "app.tarnwick.preferences.cursorIdle"};
    // Separate passes over both keys set the precedence: a true under the second key beats a false
    // under the first, and text under either beats a stored false.
    for (const char* key : kKeys)
        if (defaults.storedBool(key) == true) return true;
    for (const char* key : kKeys)
        if (auto text = defaults.stringForKey(key)) return cursorIdleEnabled(text, false);
    for (const char* key : kKeys)
        if (defaults.storedBool(key) == false) return false;
    return std::nullopt;
}

bool cursorIdleEnabled(const std::optional<std::string>& environment, const UserDefaults& defaults) {
    return cursorIdleSetting(environment, defaults).value_or(false);
}

CursorLaneSampler::CursorLaneSampler(
    std::shared_ptr<DispatchQueue> queue, std::shared_ptr<CursorSamplerClock> clock, CursorLaneSamplerPorts ports,
    std::function<std::shared_ptr<CursorMoveTap>(bool, std::function<void()>)> makeTap)
    : queue_(std::move(queue)),
      clock_(std::move(clock)),
      ports_(std::move(ports)),
      makeTap_(std::move(makeTap)),
      generation_(static_cast<uint16_t>(randomOddGeneration())) {}

CursorLaneSampler::~CursorLaneSampler() { stop(); }

void CursorLaneSampler::start(CursorLaneRun run) {
    // Ending the old run first also matters to the clock: one still running would keep its old
    // handler.
    stop();
    // The sampler must be owned by a shared_ptr; otherwise this is empty and the handlers do
    // nothing.
    std::weak_ptr<CursorLaneSampler> weak = weak_from_this();
    auto handler = [weak] {
        if (auto self = weak.lock()) self->tick();
    };
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        run_ = run;
        tickHandler_ = handler;
    }
    // These fields belong to the queue, so the reset is queued there, ahead of starting the clock.
    // Pixels on the display are 0 or more, so -1 makes the first one found count as a change.
    queue_->async([weak, run] {
        auto self = weak.lock();
        if (!self) return;
        self->lastX_ = -1;
        self->lastY_ = -1;
        self->lastButtons_ = 0;
        self->flagReadAt_ = 0;
        self->unchanged_ = 0;
        self->idle_ = false;
    });
    clock_->start(run.hz, 0, handler);
    if (!makeTap_) return;
    // The tap's call is moved to the queue because both functions touch queue-only fields. The
    // tick after the wake samples the move at once instead of waiting for the next deadline.
    auto tap = makeTap_(run.idleEnabled, [weak, queue = queue_] {
        queue->async([weak] {
            auto self = weak.lock();
            if (!self) return;
            self->wakeFromIdle();
            self->tick();
        });
    });
    if (!tap) return;
    tap->start();
    std::lock_guard lock(mutex_);
    if (running_) moveTap_ = std::move(tap);
}

void CursorLaneSampler::stop() {
    std::shared_ptr<CursorMoveTap> tap;
    bool wasRunning = false;
    {
        std::lock_guard lock(mutex_);
        wasRunning = running_;
        running_ = false;
        tickHandler_ = nullptr;
        // The observer goes with the run, and start() calls stop() first, so setOnDatagram() has
        // to come after start().
        onDatagram_ = nullptr;
        tap = std::move(moveTap_);
    }
    // The clock and the tap are stopped after the lock is released, so neither call is made while
    // holding a mutex that tick() needs.
    if (wasRunning) clock_->stop();
    if (tap) tap->stop();
    std::weak_ptr<CursorLaneSampler> weak = weak_from_this();
    if (weak.expired()) return;  // destruction: nothing to reset
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->idle_ = false;
        self->unchanged_ = 0;
    });
}

bool CursorLaneSampler::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<bool> CursorLaneSampler::lastMoveWasLocal() const {
    std::shared_ptr<CursorMoveTap> tap;
    {
        std::lock_guard lock(mutex_);
        tap = moveTap_;
    }
    if (!tap || !tap->installed()) return std::nullopt;
    return tap->lastNative();
}

void CursorLaneSampler::setOnDatagram(std::function<void(ByteView)> observer) {
    std::lock_guard lock(mutex_);
    onDatagram_ = std::move(observer);
}

void CursorLaneSampler::wakeFromIdle() {
    std::function<void()> handler;
    int hz = 0;
    bool idleEnabled = false;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        handler = tickHandler_;
        hz = run_.hz;
        idleEnabled = run_.idleEnabled;
    }
    // Events at full pace end here, so they neither restart the clock nor clear the count of
    // unchanged samples.
    if (!idleEnabled || !idle_ || !clock_->isRunning()) return;
    idle_ = false;
    unchanged_ = 0;
    if (handler) clock_->start(hz, 0, handler);
}

// One more sample with nothing to send: in idle mode the 60th in a row drops
// the pace to the idle rate.
void CursorLaneSampler::restIfStill(const CursorLaneRun& run, const std::function<void()>& handler) {
    if (!run.idleEnabled) return;
    ++unchanged_;
    // The idle_ test makes the switch happen once; without it each later still sample would
    // restart the clock.
    if (unchanged_ >= idleTicks && !idle_) {
        idle_ = true;
        if (handler) clock_->start(idleHz, idleLeewayNanoseconds, handler);
    }
}

void CursorLaneSampler::tick() {
    CursorLaneRun run;
    std::shared_ptr<CursorMoveTap> tap;
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        // Working on copies lets the ports and the clock be called without the lock. A stop()
        // after this point does not hold back the sample in progress.
        run = run_;
        tap = moveTap_;
        handler = tickHandler_;
    }
    const double now = ports_.wallClock();
    // The flag is read at most once a second; start() zeroes flagReadAt_, so a new run reads it on
    // its first tick with a tap.
    if (tap && now - flagReadAt_ >= 1) {
        flagReadAt_ = now;
        tap->setUsed(ports_.tapPositions());
    }

    std::optional<CursorLanePoint> position;
    std::optional<double> tapEventWall;
    if (tap && tap->used()) {
        // With now at 10.00 a tap sample from 9.97 is used, while one from 9.90, or one later than
        // now, leaves the position to the pointer port.
        if (auto sample = tap->last(); sample && sample->wall <= now && now - sample->wall <= kTapSampleAge) {
            position = CursorLanePoint{sample->x, sample->y};
            tapEventWall = sample->wall;
        }
    }
    if (!position && ports_.pointer) position = ports_.pointer();
    const auto bounds = ports_.displayBounds ? ports_.displayBounds() : std::nullopt;
    // The pointer's pixel on the stream; none when it is off the display (or
    // unknown, or the display has no size).
    std::optional<std::pair<int64_t, int64_t>> pixel;
    if (position && bounds && bounds->width > 0 && bounds->height > 0) {
        const double dx = position->x - bounds->x;
        const double dy = position->y - bounds->y;
        // Negative offsets are refused before truncation, which would turn -0.5 into pixel 0. With
        // 1920 stream pixels over a width of 3840, an offset of 1001 gives 500.5, so pixel 500.
        if (dx >= 0 && dy >= 0 && dx <= bounds->width && dy <= bounds->height)
            pixel = std::pair{static_cast<int64_t>(std::trunc(run.pixelWidth * dx / bounds->width)),
                              static_cast<int64_t>(std::trunc(run.pixelHeight * dy / bounds->height))};
    }
    // Nothing is sent and the last sample stays, so a pointer that returns to the same pixel with
    // the same buttons counts as unchanged.
    if (!pixel) {
        // Off the streamed display the lane keeps its full pace for the moment
        // the pointer comes back, unless an installed move tap wakes it then.
        if (tap && tap->installed()) restIfStill(run, handler);
        else unchanged_ = 0;
        return;
    }
    const auto [px, py] = *pixel;
    // Below version 3 the buttons stay 0, so a press alone does not cause a datagram.
    const uint8_t buttons = run.version >= 3 && ports_.buttons ? ports_.buttons() : 0;

    if (px == lastX_ && py == lastY_ && buttons == lastButtons_) {
        restIfStill(run, handler);
        return;
    }
    if (run.idleEnabled && idle_) {
        idle_ = false;
        if (handler) clock_->start(run.hz, 0, handler);
    }
    unchanged_ = 0;
    // Recorded before the send: a datagram dropped in sealing is not tried again until a later
    // sample differs.
    lastX_ = px;
    lastY_ = py;
    // Has to be worked out before lastButtons_ is overwritten.
    const bool buttonsChanged = buttons != lastButtons_;
    lastButtons_ = buttons;

    const double sendTime = ports_.wallClock();
    double eventTime = 0;
    if (run.version >= 2) {
        // Seconds since the last motion; -1 when the tap has none.
        const double sinceMotion =
            (ports_.secondsSinceMotion ? ports_.secondsSinceMotion() : std::nullopt).value_or(-1.0);
        // A button change takes the send time, since the other sources date the motion. Otherwise
        // the tap's time comes first, then a motion under half a second old: sent at 100.0 with
        // 0.2 since the motion gives 99.8. Failing these, version 3 uses the send time and version
        // 2 leaves 0.
        if (buttonsChanged) eventTime = sendTime;
        else if (tapEventWall) eventTime = *tapEventWall;
        else if (std::isfinite(sinceMotion) && sinceMotion >= 0 && sinceMotion < 0.5)
            eventTime = sendTime - sinceMotion;
        else if (run.version >= 3) eventTime = sendTime;
    }

    CursorLaneDatagram datagram;
    datagram.form = formFor(run.version);
    // Taken only once a sample is due to go out, so unchanged samples use up no numbers; one
    // dropped in sealing still does.
    datagram.sequence = ports_.nextSequence();
    datagram.x = px;
    datagram.y = py;
    datagram.width = run.pixelWidth;
    datagram.height = run.pixelHeight;
    datagram.visible = true;
    datagram.buttons = run.version >= 3 ? buttons : 0;
    datagram.generation = generation_;
    datagram.timeMs = static_cast<uint64_t>(sendTime * 1000.0);
    datagram.eventUs = run.version >= 2 ? static_cast<uint64_t>(eventTime * 1e6) : 0;
    const Bytes plain = encodeCursorLaneDatagram(datagram);

    if (ports_.send) {
        if (!run.transport) ports_.send(plain);
        else if (auto sealed = sealCursorLaneDatagram(*run.transport, plain)) ports_.send(*sealed);
    }
    std::function<void(ByteView)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = onDatagram_;
    }
    // Runs even when nothing was sent, and without the lock, so the observer may itself call
    // setOnDatagram().
    if (observer) observer(plain);
}

}  // namespace tarnwick

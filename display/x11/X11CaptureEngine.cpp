#include "display/x11/X11CaptureEngine.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>

#include "display/PixelBuffer.hpp"
#include "display/x11/X11CaptureFramePool.hpp"
#include "display/x11/X11MonitorGeometry.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/x11/X11RawInput.hpp"

namespace tarnwick::x11 {
namespace {

constexpr double monitorRefreshSeconds = 0.25;
// A screen with no change for this long rests: its ticks come as often as the
// display's rectangle is read, while damage (and, with the pointer drawn in,
// its motion and shape) still starts a tick at once.
constexpr double restAfterSeconds = 0.5;

// The part of an X screen rectangle on the display, in the display's pixels.
std::optional<PixelRect> onDisplay(double x, double y, double width, double height, const DisplayRect& display) {
    const double x0 = std::max(x, display.x), y0 = std::max(y, display.y);
    const double x1 = std::min(x + width, display.x + display.width), y1 = std::min(y + height, display.y + display.height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return PixelRect{static_cast<uint32_t>(x0 - display.x), static_cast<uint32_t>(y0 - display.y),
                     static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)};
}

DisplayRect displayRectOf(const PixelRect& r) {
    return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width), static_cast<double>(r.height)};
}

}  // namespace

// The pointer's picture as the capture last read it. Outside the anonymous
// namespace because the engine's loop state holds it.
struct CaptureCursor {
    DisplayRect rect;  // on the X screen
    uint32_t serial = 0;
    std::vector<uint32_t> argb;  // premultiplied
    bool operator==(const CaptureCursor& o) const { return rect == o.rect && serial == o.serial; }
};

struct CaptureEngine::Resources {
    std::shared_ptr<Server> server;
    xcb_damage_damage_t damage = 0;
    xcb_xfixes_region_t region = 0;
    xcb_shm_seg_t segment = 0;
    int shmID = -1;
    uint8_t* shmData = nullptr;
    size_t shmSize = 0;
    // A server that cannot attach our segment (another user's server, or one
    // on another machine) sends the pixels in its replies instead.
    bool shmRefused = false;

    ~Resources() { release(); }

    void releaseSegment() {
        if (segment && server) xcb_shm_detach(server->connection(), segment);
        segment = 0;
        if (shmData) shmdt(shmData);
        shmData = nullptr;
        shmSize = 0;
    }
    void release() {
        releaseSegment();
        if (server) {
            if (damage) xcb_damage_destroy(server->connection(), damage);
            if (region) xcb_xfixes_destroy_region(server->connection(), region);
            xcb_flush(server->connection());
        }
        damage = region = 0;
    }
    // The slots of the segment take turns: the server copies into the others
    // while the pool converts one.
    static constexpr size_t slotBytes = CaptureFramePool::bandBytes;
    static constexpr size_t slots = CaptureFramePool::fetchSlots;
    struct Outstanding {
        std::optional<xcb_shm_get_image_cookie_t> cookie;  // none: refused before it was sent
        std::optional<xcb_get_image_cookie_t> plain;       // the pixels come in the reply
        PixelRect rect;
        size_t offset = 0;
    };
    std::deque<Outstanding> outstanding;
    size_t nextSlot = 0;
    // The replies that hold the pixels of the slots read without the segment.
    std::array<std::shared_ptr<xcb_get_image_reply_t>, slots> plainReplies;

    // Asks for a rectangle of the display at `origin` on the X screen, packed
    // row after row in the next slot.
    void request(const DisplayRect& origin, const PixelRect& rect) {
        Outstanding ask{std::nullopt, std::nullopt, rect, nextSlot * slotBytes};
        nextSlot = (nextSlot + 1) % slots;
        const auto x = static_cast<int16_t>(origin.x + rect.x), y = static_cast<int16_t>(origin.y + rect.y);
        const auto width = static_cast<uint16_t>(rect.width), height = static_cast<uint16_t>(rect.height);
        if (rect.area() * 4 <= slotBytes) {
            if (ensureSegment(slots * slotBytes))
                ask.cookie = xcb_shm_get_image(server->connection(), server->root(), x, y, width, height, ~0u,
                                               XCB_IMAGE_FORMAT_Z_PIXMAP, segment, static_cast<uint32_t>(ask.offset));
            else if (shmRefused)
                ask.plain = xcb_get_image(server->connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, server->root(), x, y, width,
                                          height, ~0u);
        }
        xcb_flush(server->connection());
        outstanding.push_back(ask);
    }
    std::optional<SourcePixels> take() {
        if (outstanding.empty()) return std::nullopt;
        const Outstanding ask = outstanding.front();
        outstanding.pop_front();
        if (ask.plain) return takePlain(ask);
        if (!ask.cookie) return std::nullopt;
        Reply<xcb_shm_get_image_reply_t> image{xcb_shm_get_image_reply(server->connection(), *ask.cookie, nullptr)};
        if (!image) return std::nullopt;
        return SourcePixels{shmData + ask.offset, size_t(ask.rect.width) * 4, ask.rect};
    }

    // Rows of four bytes a pixel, packed, as the segment holds them.
    std::optional<SourcePixels> takePlain(const Outstanding& ask) {
        std::shared_ptr<xcb_get_image_reply_t> image(
            xcb_get_image_reply(server->connection(), *ask.plain, nullptr), [](xcb_get_image_reply_t* r) { std::free(r); });
        if (!image) return std::nullopt;
        const size_t rowBytes = size_t(ask.rect.width) * 4;
        if (size_t(xcb_get_image_data_length(image.get())) < rowBytes * ask.rect.height) return std::nullopt;
        plainReplies[ask.offset / slotBytes] = image;
        return SourcePixels{xcb_get_image_data(image.get()), rowBytes, ask.rect};
    }

    bool ensureSegment(size_t bytes) {
        if (shmRefused) return false;
        if (shmData && shmSize >= bytes) return true;
        releaseSegment();
        shmID = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmID < 0) return false;
        void* data = shmat(shmID, nullptr, 0);
        if (data == reinterpret_cast<void*>(-1)) {
            shmctl(shmID, IPC_RMID, nullptr);
            return false;
        }
        shmData = static_cast<uint8_t*>(data);
        shmSize = bytes;
        auto* c = server->connection();
        segment = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<uint32_t>(shmID), 0));
        // The segment goes away with its last attachment.
        shmctl(shmID, IPC_RMID, nullptr);
        if (error) {
            Log("display").notice("capture: the X server cannot attach this program's shared memory (error {}); "
                                  "pictures come through the X connection",
                                  int(error->error_code));
            std::free(error);
            shmRefused = true;
            segment = 0;
            shmdt(shmData);
            shmData = nullptr;
            shmSize = 0;
            return false;
        }
        return true;
    }
};

CaptureEngine::CaptureEngine(Options options, Sink sink)
    : options_(std::move(options)), sink_(std::move(sink)), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CaptureEngine::~CaptureEngine() {
    stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::optional<std::string> CaptureEngine::start() {
    if (running_) return "the capture is already running";
    auto resources = std::make_unique<Resources>();
    resources->server = Server::connect(options_.displayName);
    if (!resources->server) return "the X server cannot be reached";
    auto* c = resources->server->connection();
    Reply<xcb_shm_query_version_reply_t> shm{xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)};
    Reply<xcb_damage_query_version_reply_t> damage{
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr)};
    Reply<xcb_xfixes_query_version_reply_t> fixes{
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 2, 0), nullptr)};
    if (!shm) return "the X server lacks MIT-SHM";
    if (!damage) return "the X server lacks DAMAGE";
    if (!fixes) return "the X server lacks XFIXES";
    if (!resources->server->monitor(options_.display)) return "the display is not on the X screen";
    resources->region = xcb_generate_id(c);
    xcb_xfixes_create_region(c, resources->region, 0, nullptr);
    resources->damage = xcb_generate_id(c);
    xcb_damage_create(c, resources->damage, resources->server->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    if (const auto* extension = xcb_get_extension_data(c, &xcb_damage_id)) damageEventBase_ = extension->first_event;
    if (options_.showCursor) watchPointer(*resources->server);
    xcb_flush(c);
    resources_ = std::move(resources);
    stopRequested_ = false;
    running_ = true;
    if (wakeFd_ >= 0) {
        uint64_t drained = 0;
        [[maybe_unused]] const auto read = ::read(wakeFd_, &drained, sizeof drained);
    }
    thread_ = std::thread([this] { run(); });
    return std::nullopt;
}

// With the pointer drawn in, its motion (XInput 2 raw motion) and shape
// (XFixes) start a tick as damage does; without XInput 2 the resting ticks
// alone find a move.
void CaptureEngine::watchPointer(Server& server) {
    auto* c = server.connection();
    if (const auto* fixes = xcb_get_extension_data(c, &xcb_xfixes_id); fixes && fixes->present) {
        cursorNotifyEvent_ = uint8_t(fixes->first_event + XCB_XFIXES_CURSOR_NOTIFY);
        xcb_xfixes_select_cursor_input(c, server.root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    }
    if (const auto opcode = selectRawInput(server, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION)) inputOpcode_ = *opcode;
}

// Damage, or (when watched) the pointer's motion or a new cursor.
bool CaptureEngine::isChange(uint8_t type, uint8_t genericExtension) const {
    if (type == uint8_t(damageEventBase_ + XCB_DAMAGE_NOTIFY)) return true;
    if (cursorNotifyEvent_ && type == cursorNotifyEvent_) return true;
    return inputOpcode_ && type == XCB_GE_GENERIC && genericExtension == inputOpcode_;
}

void CaptureEngine::stop() {
    {
        std::lock_guard guard(mutex_);
        stopRequested_ = true;
    }
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
    resources_.reset();
}

void CaptureEngine::update(double minimumFrameInterval, int queueDepth) {
    std::lock_guard guard(mutex_);
    options_.minimumFrameInterval = minimumFrameInterval;
    options_.queueDepth = std::max(1, queueDepth);
}

struct CaptureEngine::LoopState {
    DisplayRect rect;  // the display on the X screen
    double lastMonitorRead = -1;
    bool first = true;
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
    // When the last picture went out; damage noticed between ticks; since
    // when nothing changed (the loop rests once that is restAfterSeconds ago).
    std::optional<std::chrono::steady_clock::time_point> lastPicture;
    bool damageNoticed = false;
    std::chrono::steady_clock::time_point quietSince = std::chrono::steady_clock::now();
    // This tick's changes, and changes not yet delivered (no free buffer).
    std::vector<PixelRect> sourceDamage;
    std::vector<PixelRect> outputDamage;
    std::optional<CaptureCursor> cursor;
    CaptureFramePool pool;

    ScaleMap scaleMap(const Options& options) const {
        auto width = static_cast<uint32_t>(rect.width), height = static_cast<uint32_t>(rect.height);
        const uint32_t outputWidth = options.outputWidth ? options.outputWidth : width;
        const uint32_t outputHeight = options.outputHeight ? options.outputHeight : height;
        if (options.keepsAspect) return ScaleMap::keepingAspect(width, height, outputWidth, outputHeight);
        return {width, height, outputWidth, outputHeight, {}};
    }
    PixelRect wholeDisplay() const {
        return {0, 0, static_cast<uint32_t>(rect.width), static_cast<uint32_t>(rect.height)};
    }
};

const char* toString(CaptureStopReason reason) {
    switch (reason) {
        case CaptureStopReason::requested: return "the capture was stopped";
        case CaptureStopReason::displayLeft: return "the display left the X screen";
        case CaptureStopReason::connectionBroken: return "the connection to the X server broke";
    }
    return "the capture stopped";
}

void CaptureEngine::convert(const uint8_t* source, uint32_t width, uint32_t height, CaptureSurface& target) {
    const ScaleMap map{width, height, target.width, target.height};
    convertRect({source, size_t(width) * 4, {0, 0, width, height}}, map, {0, 0, target.width, target.height}, target);
}

void CaptureEngine::run() {
    LoopState state;
    CaptureStopReason reason = CaptureStopReason::requested;
    while (waitForTick(state)) {
        if (auto ended = checkServer(state)) {
            reason = *ended;
            break;
        }
        collectDamage(state);
        if (options_.showCursor) trackCursor(state);
        deliver(state);
    }
    running_ = false;
    if (sink_.stopped) sink_.stopped(reason);
}

// Sleeps until the next tick of the frame interval; false once a stop was asked.
// Damage that comes between ticks starts the tick at once when a frame
// interval has passed since the last picture (the ticks go on from there), so
// a change on a still screen does not wait for the tick's phase; pictures stay
// at least a frame interval apart. A screen that rests ticks only as often as
// the display's rectangle is read.
bool CaptureEngine::waitForTick(LoopState& state) {
    using Clock = std::chrono::steady_clock;
    double interval = 1.0 / 60.0;
    {
        std::lock_guard lock(mutex_);
        interval = options_.minimumFrameInterval > 0 ? options_.minimumFrameInterval : 1.0 / 60.0;
        state.pool.setDepth(options_.queueDepth);
    }
    if (state.first) return !stopRequested_;
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    auto now = Clock::now();
    const bool resting = now - state.quietSince >= std::chrono::duration<double>(restAfterSeconds);
    state.next += resting ? std::max(step, std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(monitorRefreshSeconds)))
                          : step;
    if (state.next < now) state.next = now;
    auto* c = resources_->server->connection();
    const int xfd = xcb_get_file_descriptor(c);
    state.damageNoticed = false;
    while (!stopRequested_ && now < state.next) {
        while (auto* event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & 0x7f;
            const uint8_t extension = type == XCB_GE_GENERIC ? reinterpret_cast<xcb_ge_generic_event_t*>(event)->extension : 0;
            state.damageNoticed = state.damageNoticed || isChange(type, extension);
            std::free(event);
        }
        const auto earliest = state.lastPicture ? *state.lastPicture + step : now;
        if (state.damageNoticed && now >= earliest) {
            state.next = now;
            break;
        }
        // Damage already seen waits for the earliest picture time; else the X
        // connection and the stop are watched until the tick.
        const auto until = state.damageNoticed ? std::min(state.next, earliest) : state.next;
        const auto wait = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count());
        const timespec timeout{time_t(wait / 1'000'000'000), long(wait % 1'000'000'000)};
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        ::ppoll(fds, wakeFd_ >= 0 ? 2 : 1, &timeout, nullptr);
        if (xcb_connection_has_error(c)) break;
        now = Clock::now();
    }
    if (state.damageNoticed) state.quietSince = now;
    return !stopRequested_;
}

// Reads the display's rectangle now and then; a new rectangle is dirty as a
// whole, and so is the whole picture: where the display's new shape differs
// from the old, the black bars beside it move.
std::optional<CaptureStopReason> CaptureEngine::checkServer(LoopState& state) {
    auto& server = *resources_->server;
    if (server.isBroken()) return CaptureStopReason::connectionBroken;
    while (auto* event = xcb_poll_for_event(server.connection())) std::free(event);
    const double now = uptimeSeconds();
    if (!state.first && now - state.lastMonitorRead < monitorRefreshSeconds) return std::nullopt;
    auto monitor = server.monitor(options_.display);
    // A lookup that fails because the connection broke is not the display leaving.
    if (server.isBroken()) return CaptureStopReason::connectionBroken;
    if (!monitor) return CaptureStopReason::displayLeft;
    const DisplayRect fresh = monitorRect(*monitor);
    if (!(fresh == state.rect)) {
        state.rect = fresh;
        state.sourceDamage = {state.wholeDisplay()};
        const ScaleMap map = state.scaleMap(options_);
        state.outputDamage = {PixelRect{0, 0, map.outputWidth, map.outputHeight}};
    }
    state.lastMonitorRead = now;
    return std::nullopt;
}

// Adds the X screen's damage since the last tick that falls on the display.
void CaptureEngine::collectDamage(LoopState& state) {
    auto& r = *resources_;
    auto* c = r.server->connection();
    xcb_damage_subtract(c, r.damage, XCB_NONE, r.region);
    Reply<xcb_xfixes_fetch_region_reply_t> region{
        xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, r.region), nullptr)};
    if (region) {
        const auto* rects = xcb_xfixes_fetch_region_rectangles(region.value);
        const int count = xcb_xfixes_fetch_region_rectangles_length(region.value);
        for (int i = 0; i < count; ++i)
            if (auto hit = onDisplay(rects[i].x, rects[i].y, rects[i].width, rects[i].height, state.rect))
                state.sourceDamage.push_back(*hit);
    }
    if (state.first) state.sourceDamage = {state.wholeDisplay()};
    state.first = false;
}

namespace {

// The pointer's picture rectangle: at the picture's scale, at its own size.
std::optional<PixelRect> cursorPictureRect(const CaptureCursor& cursor, const DisplayRect& display, const ScaleMap& map) {
    const double x = std::floor(map.pictureX(cursor.rect.x - display.x));
    const double y = std::floor(map.pictureY(cursor.rect.y - display.y));
    return onDisplay(x, y, cursor.rect.width, cursor.rect.height, {0, 0, double(map.outputWidth), double(map.outputHeight)});
}

}  // namespace

// Reads the pointer; where it moved or changed shape, both places are damage.
void CaptureEngine::trackCursor(LoopState& state) {
    auto* c = resources_->server->connection();
    Reply<xcb_xfixes_get_cursor_image_reply_t> image{
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr)};
    std::optional<CaptureCursor> now;
    if (image) {
        now = CaptureCursor{{double(image->x - image->xhot), double(image->y - image->yhot), double(image->width),
                             double(image->height)},
                            image->cursor_serial,
                            {}};
        const uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(image.value);
        now->argb.assign(argb, argb + size_t(image->width) * image->height);
    }
    if (now == state.cursor) return;
    const ScaleMap map = state.scaleMap(options_);
    for (const auto& k : {state.cursor, now})
        if (k)
            if (auto hit = cursorPictureRect(*k, state.rect, map)) state.outputDamage.push_back(*hit);
    state.cursor = std::move(now);
}

namespace {

// Premultiplied pointer pixels over the picture; over 10-bit words each
// sample blends at 10 bits.
void drawCursor(const CaptureCursor& cursor, const PixelRect& at, CaptureSurface& picture, int64_t left, int64_t top) {
    const auto width = int64_t(cursor.rect.width);
    const bool deep = picture.pixelFormat == kPixelFormatL10R;
    for (uint32_t y = at.y; y < at.bottom(); ++y) {
        uint8_t* row = picture.pixels.data() + size_t(picture.bytesPerRow) * y;
        for (uint32_t x = at.x; x < at.right(); ++x) {
            const uint32_t p = cursor.argb[size_t((int64_t(y) - top) * width + (int64_t(x) - left))];
            const uint32_t a = p >> 24;
            if (a == 0) continue;
            uint8_t* out = row + 4 * size_t(x);
            if (deep) {
                uint32_t word;
                std::memcpy(&word, out, 4);
                uint32_t blended = 3u << 30;
                for (int k = 0; k < 3; ++k) {
                    const uint32_t source = ((p >> (8 * k)) & 0xFF) * 1023 / 255;
                    const uint32_t under = (word >> (10 * k)) & 0x3FF;
                    blended |= std::min<uint32_t>(1023, source + under * (255 - a) / 255) << (10 * k);
                }
                std::memcpy(out, &blended, 4);
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const uint32_t source = (p >> (8 * k)) & 0xFF;
                out[k] = uint8_t(std::min<uint32_t>(255, source + out[k] * (255 - a) / 255));
            }
        }
    }
}

}  // namespace

// Makes this tick's picture from the damage, or an idle frame without any;
// damage that cannot be fetched now waits for the next tick.
void CaptureEngine::deliver(LoopState& state) {
    CaptureFrame frame;
    frame.displayTime = uptimeNanoseconds();
    if (state.sourceDamage.empty() && state.outputDamage.empty()) {
        frame.status = CaptureFrameStatus::idle;
        sink_.frame(std::move(frame));
        return;
    }
    CaptureFramePool::Request request;
    request.map = state.scaleMap(options_);
    request.sourceDamage = state.sourceDamage;
    request.outputDamage = state.outputDamage;
    request.deep = options_.pixelFormat == kPixelFormatL10R;
    if (state.cursor)
        if (auto at = cursorPictureRect(*state.cursor, state.rect, request.map)) {
            request.overlayRect = *at;
            const CaptureCursor& cursor = *state.cursor;
            const auto left = int64_t(std::floor(request.map.pictureX(cursor.rect.x - state.rect.x)));
            const auto top = int64_t(std::floor(request.map.pictureY(cursor.rect.y - state.rect.y)));
            request.overlay = [&cursor, at = *at, left, top](CaptureSurface& picture) {
                drawCursor(cursor, at, picture, left, top);
            };
        }
    const DisplayRect origin = state.rect;
    CaptureFramePool::Fetch fetch{[&](const PixelRect& source) { resources_->request(origin, source); },
                                  [&] { return resources_->take(); }};
    auto result = state.pool.assemble(request, fetch);
    if (result.outcome != CaptureFramePool::Outcome::delivered) return;  // the damage stays for the next tick
    state.sourceDamage.clear();
    state.outputDamage.clear();
    state.lastPicture = std::chrono::steady_clock::now();
    state.quietSince = *state.lastPicture;
    frame.status = CaptureFrameStatus::complete;
    frame.surface = std::move(result.picture);
    for (const auto& r : result.dirty) frame.dirtyRects.push_back(displayRectOf(r));
    sink_.frame(std::move(frame));
}

}  // namespace tarnwick::x11

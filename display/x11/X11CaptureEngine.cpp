#include "display/x11/X11CaptureEngine.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "display/x11/X11Server.hpp"
#include "platform/Clock.hpp"

namespace tarnwick::x11 {
namespace {

constexpr double monitorRefreshSeconds = 0.25;

std::optional<DisplayRect> intersect(const DisplayRect& a, const DisplayRect& b) {
    double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return DisplayRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

struct CaptureEngine::Resources {
    std::shared_ptr<Server> server;
    xcb_damage_damage_t damage = 0;
    xcb_xfixes_region_t region = 0;
    xcb_shm_seg_t segment = 0;
    int shmID = -1;
    uint8_t* shmData = nullptr;
    size_t shmSize = 0;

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
    bool ensureSegment(size_t bytes) {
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
            std::free(error);
            segment = 0;
            shmdt(shmData);
            shmData = nullptr;
            shmSize = 0;
            return false;
        }
        return true;
    }
};

CaptureEngine::CaptureEngine(Options options, Sink sink) : options_(std::move(options)), sink_(std::move(sink)) {}

CaptureEngine::~CaptureEngine() { stop(); }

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
    xcb_flush(c);
    resources_ = std::move(resources);
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return std::nullopt;
}

void CaptureEngine::stop() {
    {
        std::lock_guard guard(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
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

std::shared_ptr<CaptureSurface> CaptureEngine::freeBuffer(uint32_t width, uint32_t height) {
    int depth = 0;
    {
        std::lock_guard guard(mutex_);
        depth = std::max(1, options_.queueDepth);
    }
    // A buffer is free when nobody downstream holds it any longer.
    for (auto& buffer : pool_)
        if (buffer.use_count() == 1) {
            if (buffer->width != width || buffer->height != height) {
                buffer->width = width;
                buffer->height = height;
                buffer->bytesPerRow = width * 4;
                buffer->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
            }
            return buffer;
        }
    if (static_cast<int>(pool_.size()) >= depth) return nullptr;
    auto buffer = std::make_shared<CaptureSurface>();
    buffer->width = width;
    buffer->height = height;
    buffer->bytesPerRow = width * 4;
    buffer->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    pool_.push_back(buffer);
    return buffer;
}

void CaptureEngine::convert(const uint8_t* source, uint32_t width, uint32_t height, CaptureSurface& target) {
    const size_t sourceRow = static_cast<size_t>(width) * 4;
    auto load = [](const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    if (target.width == width && target.height == height) {
        const size_t bytes = sourceRow * height;
        uint8_t* out = target.pixels.data();
        for (size_t i = 0; i < bytes; i += 4) {
            uint32_t pixel = load(source + i) | 0xFF000000u;
            std::memcpy(out + i, &pixel, 4);
        }
        return;
    }
    if (target.width * 2 == width && target.height * 2 == height) {
        for (uint32_t y = 0; y < target.height; ++y) {
            const uint8_t* a = source + sourceRow * (2 * y);
            const uint8_t* b = a + sourceRow;
            uint8_t* out = target.pixels.data() + static_cast<size_t>(target.bytesPerRow) * y;
            for (uint32_t x = 0; x < target.width; ++x, a += 8, b += 8, out += 4) {
                for (int k = 0; k < 3; ++k) out[k] = uint8_t((a[k] + a[k + 4] + b[k] + b[k + 4] + 2) / 4);
                out[3] = 0xFF;
            }
        }
        return;
    }
    for (uint32_t y = 0; y < target.height; ++y) {
        const uint8_t* row = source + sourceRow * (static_cast<size_t>(y) * height / target.height);
        uint8_t* out = target.pixels.data() + static_cast<size_t>(target.bytesPerRow) * y;
        for (uint32_t x = 0; x < target.width; ++x) {
            uint32_t pixel = load(row + 4 * (static_cast<size_t>(x) * width / target.width)) | 0xFF000000u;
            std::memcpy(out + 4 * static_cast<size_t>(x), &pixel, 4);
        }
    }
}

void CaptureEngine::run() {
    auto& r = *resources_;
    auto* c = r.server->connection();
    DisplayRect rect;
    double lastMonitorRead = -1;
    bool first = true;
    std::vector<DisplayRect> carried;  // damage not yet delivered (no free buffer)
    struct Cursor {
        DisplayRect rect;  // on the X screen
        uint32_t serial = 0;
        std::vector<uint32_t> argb;  // premultiplied
        bool operator==(const Cursor& o) const { return rect == o.rect && serial == o.serial; }
    };
    std::optional<Cursor> cursor;
    auto next = std::chrono::steady_clock::now();

    while (true) {
        double interval = 0;
        {
            std::unique_lock lock(mutex_);
            interval = options_.minimumFrameInterval > 0 ? options_.minimumFrameInterval : 1.0 / 60.0;
            if (!first) {
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(interval));
                auto now = std::chrono::steady_clock::now();
                if (next < now) next = now;
                wake_.wait_until(lock, next, [this] { return stopRequested_.load(); });
            }
            if (stopRequested_) break;
        }
        if (xcb_connection_has_error(c)) break;
        while (auto* event = xcb_poll_for_event(c)) std::free(event);

        double now = uptimeSeconds();
        if (first || now - lastMonitorRead >= monitorRefreshSeconds) {
            auto monitor = r.server->monitor(options_.display);
            if (!monitor) break;  // the display went away
            DisplayRect fresh = monitor->rect();
            if (!(fresh == rect)) {
                rect = fresh;
                carried = {{0, 0, rect.width, rect.height}};  // a new rectangle is dirty as a whole
            }
            lastMonitorRead = now;
        }

        xcb_damage_subtract(c, r.damage, XCB_NONE, r.region);
        Reply<xcb_xfixes_fetch_region_reply_t> region{
            xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, r.region), nullptr)};
        std::vector<DisplayRect> dirty = std::move(carried);
        carried.clear();
        if (region) {
            auto* rects = xcb_xfixes_fetch_region_rectangles(region.value);
            int count = xcb_xfixes_fetch_region_rectangles_length(region.value);
            for (int i = 0; i < count; ++i) {
                DisplayRect d{static_cast<double>(rects[i].x), static_cast<double>(rects[i].y),
                              static_cast<double>(rects[i].width), static_cast<double>(rects[i].height)};
                if (auto hit = intersect(d, rect)) dirty.push_back({hit->x - rect.x, hit->y - rect.y, hit->width, hit->height});
            }
        }
        if (options_.showCursor) {
            Reply<xcb_xfixes_get_cursor_image_reply_t> image{
                xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr)};
            std::optional<Cursor> now;
            if (image) {
                now = Cursor{{double(image->x - image->xhot), double(image->y - image->yhot), double(image->width),
                              double(image->height)},
                             image->cursor_serial,
                             {}};
                const uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(image.value);
                now->argb.assign(argb, argb + size_t(image->width) * image->height);
            }
            if (!(now == cursor)) {
                for (const auto& k : {cursor, now})
                    if (k)
                        if (auto hit = intersect(k->rect, rect))
                            dirty.push_back({hit->x - rect.x, hit->y - rect.y, hit->width, hit->height});
                cursor = std::move(now);
            }
        }
        if (first) dirty = {{0, 0, rect.width, rect.height}};
        first = false;

        EngineFrame frame;
        frame.displayTime = uptimeNanoseconds();
        if (dirty.empty()) {
            frame.status = CaptureFrameStatus::idle;
            sink_(std::move(frame));
            continue;
        }
        auto width = static_cast<uint32_t>(rect.width), height = static_cast<uint32_t>(rect.height);
        uint32_t outW = options_.outputWidth ? options_.outputWidth : width;
        uint32_t outH = options_.outputHeight ? options_.outputHeight : height;
        auto buffer = freeBuffer(outW, outH);
        size_t bytes = static_cast<size_t>(width) * height * 4;
        if (!buffer || !r.ensureSegment(bytes)) {
            carried = std::move(dirty);  // every buffer is still in use: deliver the damage later
            continue;
        }
        Reply<xcb_shm_get_image_reply_t> image{xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, r.server->root(), static_cast<int16_t>(rect.x), static_cast<int16_t>(rect.y),
                              static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, r.segment, 0),
            nullptr)};
        if (!image) {
            carried = std::move(dirty);
            continue;
        }
        convert(r.shmData, width, height, *buffer);
        if (cursor) {
            // Premultiplied source over the picture, at the picture's scale.
            double sx = double(outW) / width, sy = double(outH) / height;
            auto ox = int64_t(std::floor((cursor->rect.x - rect.x) * sx)), oy = int64_t(std::floor((cursor->rect.y - rect.y) * sy));
            auto cw = int64_t(cursor->rect.width), ch = int64_t(cursor->rect.height);
            for (int64_t y = 0; y < ch; ++y) {
                int64_t ty = oy + y;
                if (ty < 0 || ty >= int64_t(outH)) continue;
                uint8_t* row = buffer->pixels.data() + size_t(buffer->bytesPerRow) * size_t(ty);
                for (int64_t x = 0; x < cw; ++x) {
                    int64_t tx = ox + x;
                    if (tx < 0 || tx >= int64_t(outW)) continue;
                    uint32_t p = cursor->argb[size_t(y * cw + x)];
                    uint32_t a = p >> 24;
                    if (a == 0) continue;
                    uint8_t* out = row + 4 * tx;
                    for (int k = 0; k < 3; ++k) {
                        uint32_t src = (p >> (8 * k)) & 0xFF;
                        out[k] = uint8_t(std::min<uint32_t>(255, src + out[k] * (255 - a) / 255));
                    }
                }
            }
        }
        if (outW != width || outH != height) {
            double sx = double(outW) / width, sy = double(outH) / height;
            for (auto& d : dirty) {
                double x0 = std::floor(d.x * sx), y0 = std::floor(d.y * sy);
                double x1 = std::min<double>(outW, std::ceil((d.x + d.width) * sx));
                double y1 = std::min<double>(outH, std::ceil((d.y + d.height) * sy));
                d = {x0, y0, x1 - x0, y1 - y0};
            }
        }
        frame.status = CaptureFrameStatus::complete;
        frame.surface = buffer;
        frame.dirtyRects = std::move(dirty);
        sink_(std::move(frame));
    }
    running_ = false;
    EngineFrame stopped;
    stopped.status = CaptureFrameStatus::stopped;
    stopped.displayTime = uptimeNanoseconds();
    sink_(std::move(stopped));
}

}  // namespace tarnwick::x11

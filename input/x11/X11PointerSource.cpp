// The pointer source over xcb: its own connection (for the event stream),
// XInput2 raw events to learn of motion, the pointer query (on a connection of
// the looks' own) for the position, XFixes for the cursor image and its
// name. The picture is read once per change: a connection of its own hears
// XFixes' cursor notifications, and until one names another cursor the
// picture last read is the answer.
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "input/PointerSource.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/x11/X11EventThread.hpp"
#include "platform/x11/X11RawInput.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

constexpr int pollIntervalMs = 8;  // the fallback's 120 looks a second

uint8_t buttonMask(uint16_t xMask) {
    uint8_t mask = 0;
    if (xMask & XCB_BUTTON_MASK_1) mask |= 1u << 0;  // left
    if (xMask & XCB_BUTTON_MASK_3) mask |= 1u << 1;  // right
    if (xMask & XCB_BUTTON_MASK_2) mask |= 1u << 2;  // middle
    return mask;
}

uint64_t nowMicroseconds() { return static_cast<uint64_t>(std::llround(wallClockSeconds() * 1e6)); }

class X11PointerSource final : public PointerSource, public std::enable_shared_from_this<X11PointerSource> {
public:
    explicit X11PointerSource(std::string displayName) : displayName_(std::move(displayName)) {}
    ~X11PointerSource() override {
        stop();
        if (cursorWatch_) xcb_disconnect(cursorWatch_);
    }

    bool start(std::shared_ptr<DispatchQueue> queue, std::function<void(const PointerPosition&)> onMotion) override {
        std::lock_guard lock(mutex_);
        if (running_) return false;
        server_ = x11::Server::connect(displayName_);
        if (!server_) return false;
        rawMotion_ = selectRawEvents();
        last_.reset();
        brokenLogged_ = false;
        // Without raw motion the pointer is looked at every few milliseconds.
        running_ = thread_.start(
            server_, "Tarnwick pointer",
            [this, queue = std::move(queue), onMotion = std::move(onMotion)] { readEvents(queue, onMotion); },
            rawMotion_ ? -1 : pollIntervalMs);
        watchingMotion_.store(running_ && rawMotion_);
        return running_;
    }

    // The watch never takes the lock: it is joined under it.
    void stop() override {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        running_ = false;
        thread_.stop();
        watchingMotion_.store(false);
        std::lock_guard look(lookMutex_);
        look_.reset();
    }

    bool watchesRawMotion() const override { return rawMotion_; }

    // While the watch hears raw motion, the last look at the pointer stands
    // until a motion is heard or it is kLookSeconds old (a warp by another
    // client makes no raw motion): a pointer at rest costs the server a
    // question twenty times a second, not at every look.
    std::optional<PointerPosition> position() override {
        const double now = uptimeSeconds();
        {
            std::lock_guard lock(lookMutex_);
            if (look_ && now - lookAt_ < kLookSeconds && now >= lookAt_) return look_;
        }
        auto server = connection();
        if (!server) return std::nullopt;
        const uint64_t motions = motionsHeard_.load();
        auto position = queryPointer(*server);
        if (position) keepLook(*position, now, motions);
        return position;
    }

    std::optional<CursorImage> cursorImage() override {
        {
            std::lock_guard lock(cursorMutex_);
            if (watchCursor()) return changedCursor();
        }
        // No notifications here: a look at the picture each time.
        auto server = connection();
        if (!server || !xfixesAnnounced(server)) return std::nullopt;
        cursorReads_.fetch_add(1);
        return readCursor(server->connection());
    }

    uint64_t cursorReads() const override { return cursorReads_.load(); }

private:
    // The looks' own connection, made again when it broke. Not the watch's:
    // a reply there would wake the watch's thread as well.
    std::shared_ptr<x11::Server> connection() {
        std::lock_guard lock(queryMutex_);
        if (!query_ || query_->isBroken()) query_ = x11::Server::connect(displayName_);
        return query_;
    }

    // XFixes answers a client only after it said which version it speaks:
    // once per connection, not before every look at the cursor.
    bool xfixesAnnounced(const std::shared_ptr<x11::Server>& server) {
        {
            std::lock_guard lock(mutex_);
            if (xfixesAnnouncedOn_.lock() == server) return true;
        }
        xcb_connection_t* c = server->connection();
        x11::Reply<xcb_xfixes_query_version_reply_t> version{
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr)};
        if (!version) return false;
        std::lock_guard lock(mutex_);
        xfixesAnnouncedOn_ = server;
        return true;
    }

    // The picture with the name its theme gave it (none for a cursor made without one).
    static std::optional<CursorImage> readCursor(xcb_connection_t* c) {
        x11::Reply<xcb_xfixes_get_cursor_image_and_name_reply_t> reply{xcb_xfixes_get_cursor_image_and_name_reply(
            c, xcb_xfixes_get_cursor_image_and_name(c), nullptr)};
        if (!reply) return std::nullopt;
        CursorImage image;
        image.serial = reply->cursor_serial;
        image.width = reply->width;
        image.height = reply->height;
        image.hotX = reply->xhot;
        image.hotY = reply->yhot;
        const uint32_t* pixels = xcb_xfixes_get_cursor_image_and_name_cursor_image(reply.value);
        const int count = xcb_xfixes_get_cursor_image_and_name_cursor_image_length(reply.value);
        if (count > 0 && size_t(count) == size_t(image.width) * image.height) image.argb.assign(pixels, pixels + count);
        const int nameLength = xcb_xfixes_get_cursor_image_and_name_name_length(reply.value);
        if (nameLength > 0) image.name.assign(xcb_xfixes_get_cursor_image_and_name_name(reply.value), size_t(nameLength));
        return image;
    }

    // The connection told of every change of the shown cursor; false when
    // the server cannot tell (no XFixes), which is not asked again.
    bool watchCursor() {
        if (cursorWatch_ && !xcb_connection_has_error(cursorWatch_)) return true;
        if (cursorWatch_) {
            xcb_disconnect(cursorWatch_);
            cursorWatch_ = nullptr;
            cursor_.reset();
        }
        if (cursorWatchRefused_) return false;
        xcb_connection_t* c = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr);
        const auto* xfixes = xcb_connection_has_error(c) ? nullptr : xcb_get_extension_data(c, &xcb_xfixes_id);
        x11::Reply<xcb_xfixes_query_version_reply_t> version{
            xfixes && xfixes->present ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr)
                                      : nullptr};
        if (!version) {
            cursorWatchRefused_ = !xcb_connection_has_error(c);  // a server that answers without XFixes
            xcb_disconnect(c);
            return false;
        }
        cursorNotify_ = uint8_t(xfixes->first_event + XCB_XFIXES_CURSOR_NOTIFY);
        xcb_xfixes_select_cursor_input(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                                       XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        cursorWatch_ = c;
        cursor_.reset();
        return true;
    }

    // The picture last read, unless a notification since names another
    // cursor (its serial): then the picture once more.
    std::optional<CursorImage> changedCursor() {
        bool stale = !cursor_;
        while (xcb_generic_event_t* event = xcb_poll_for_event(cursorWatch_)) {
            if ((event->response_type & 0x7f) == cursorNotify_) {
                const auto* notify = reinterpret_cast<const xcb_xfixes_cursor_notify_event_t*>(event);
                if (!cursor_ || notify->cursor_serial != cursor_->serial) stale = true;
            }
            std::free(event);
        }
        if (stale) {
            cursor_ = readCursor(cursorWatch_);
            cursorReads_.fetch_add(1);
        }
        return cursor_;
    }

    // A look kept only while raw motion is heard and none came since it was asked.
    void keepLook(const PointerPosition& position, double at, uint64_t motionsBefore) {
        if (!watchingMotion_.load()) return;
        std::lock_guard lock(lookMutex_);
        if (motionsHeard_.load() != motionsBefore) return;  // a motion came while it was asked
        look_ = position;
        lookAt_ = at;
    }
    void forgetLook() {
        std::lock_guard lock(lookMutex_);
        motionsHeard_.fetch_add(1);
        look_.reset();
    }

    static std::optional<PointerPosition> queryPointer(x11::Server& server) {
        xcb_connection_t* c = server.connection();
        x11::Reply<xcb_query_pointer_reply_t> reply{
            xcb_query_pointer_reply(c, xcb_query_pointer(c, server.root()), nullptr)};
        if (!reply) return std::nullopt;
        return PointerPosition{reply->root_x, reply->root_y, buttonMask(reply->mask), nowMicroseconds()};
    }

    // Asks for raw motion and raw button events of every master device on
    // the root window; false when the server lacks XInput 2.
    bool selectRawEvents() {
        const auto opcode = x11::selectRawInput(*server_, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION |
                                                              XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                                                              XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE);
        if (!opcode) return false;
        xiOpcode_ = *opcode;
        return true;
    }

    // Hands on one position per batch, when it changed.
    void readEvents(const std::shared_ptr<DispatchQueue>& queue,
                    const std::function<void(const PointerPosition&)>& onMotion) {
        xcb_connection_t* c = server_->connection();
        bool moved = drainEvents(c, false) || !rawMotion_;
        while (moved) {
            handOn(queue, onMotion);
            // Events read while waiting for the reply sit in xcb's queue, not on the socket.
            moved = drainEvents(c, true);
        }
        if (xcb_connection_has_error(c) && !std::exchange(brokenLogged_, true))
            Log("input").error("pointer: the X connection broke; motion no longer watched");
    }

    void handOn(const std::shared_ptr<DispatchQueue>& queue, const std::function<void(const PointerPosition&)>& onMotion) {
        const uint64_t motions = motionsHeard_.load();
        auto position = queryPointer(*server_);
        if (!position) return;
        keepLook(*position, uptimeSeconds(), motions);
        if (last_ && last_->x == position->x && last_->y == position->y && last_->buttons == position->buttons) return;
        last_ = position;
        queue->async([onMotion, position = *position] { onMotion(position); });
    }

    // True when an input-extension event was among those read.
    bool drainEvents(xcb_connection_t* c, bool queuedOnly) {
        bool input = false;
        while (xcb_generic_event_t* event = queuedOnly ? xcb_poll_for_queued_event(c) : xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC &&
                reinterpret_cast<xcb_ge_generic_event_t*>(event)->extension == xiOpcode_)
                input = true;
            std::free(event);
        }
        if (input) forgetLook();
        return input;
    }

    const std::string displayName_;
    std::mutex mutex_;
    std::shared_ptr<x11::Server> server_;  // guarded by mutex_ (read by the watch, which it outlives)
    bool running_ = false;                 // guarded by mutex_
    std::weak_ptr<x11::Server> xfixesAnnouncedOn_;  // guarded by mutex_
    std::mutex queryMutex_;
    std::shared_ptr<x11::Server> query_;  // guarded by queryMutex_
    x11::EventThread thread_;              // started and stopped under mutex_
    std::atomic<bool> rawMotion_{false};
    uint8_t xiOpcode_ = 0;
    static constexpr double kLookSeconds = 0.05;
    std::mutex lookMutex_;
    std::optional<PointerPosition> look_;  // guarded by lookMutex_
    double lookAt_ = 0;                    // guarded by lookMutex_
    std::atomic<uint64_t> motionsHeard_{0};
    std::atomic<bool> watchingMotion_{false};
    std::mutex cursorMutex_;
    xcb_connection_t* cursorWatch_ = nullptr;  // guarded by cursorMutex_, like the three below
    bool cursorWatchRefused_ = false;
    uint8_t cursorNotify_ = 0;
    std::optional<CursorImage> cursor_;  // the picture as last read
    std::atomic<uint64_t> cursorReads_{0};
    // The watch's own, written before it starts.
    std::optional<PointerPosition> last_;
    bool brokenLogged_ = false;
};

}  // namespace

std::shared_ptr<PointerSource> makeX11PointerSource(std::string displayName) {
    return std::make_shared<X11PointerSource>(std::move(displayName));
}

}  // namespace tarnwick

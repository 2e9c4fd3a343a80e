// "iMac Camera" on PipeWire: one output stream, the driver of its own graph,
// with media class "Video/Source" and role "Camera". Its loop is iterated by
// the extension's thread (never a thread of its own), so every stream event
// arrives there. A picture published while a program reads is converted once
// into the layout the reader chose and pushed at once: the pictures keep the
// iMac's pace, and nothing moves while nobody reads.
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

#include "camera-extension/CameraDesktopNode.hpp"
#include "camera-extension/CameraPixelFormat.hpp"

namespace tarnwick {

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kFramesPerSecond = 30;
constexpr const char* kNodeName = "tarnwick-imac-camera";
constexpr const char* kNodeDescription = "iMac Camera";

// A layout outside the three offered gives nullopt, which leaves the node without a format and so
// without pictures to send.
std::optional<CameraPixelFormat> pixelFormat(uint32_t spaFormat) {
    switch (spaFormat) {
        case SPA_VIDEO_FORMAT_NV12: return CameraPixelFormat::nv12;
        case SPA_VIDEO_FORMAT_I420: return CameraPixelFormat::i420;
        case SPA_VIDEO_FORMAT_YUY2: return CameraPixelFormat::yuy2;
        default: return std::nullopt;
    }
}

// The formats offered, the iMac's own first.
const spa_pod* enumFormat(spa_pod_builder& builder) {
    spa_rectangle size{kWidth, kHeight};
    spa_fraction rate{kFramesPerSecond, 1};
    // In an enum choice the first value is the default and the alternatives follow, hence NV12
    // twice and a count of 4. Size and rate are single values, so the layout is all a reader can
    // choose. The pod lies in the builder's memory, which the caller must keep until it has been
    // handed on.
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(4, SPA_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_I420,
                               SPA_VIDEO_FORMAT_YUY2),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
}

// Events set the shared state (reading_, format_, broken_) and publish() and dispatch() act on it.
// There are no locks, so every call must come from the thread that iterates the loop.
class PipeWireCameraNode final : public CameraDesktopNode {
public:
    explicit PipeWireCameraNode(Events events) : events_(std::move(events)) {
        // Paired with pw_deinit() in the destructor.
        pw_init(nullptr, nullptr);
        coreEvents_.version = PW_VERSION_CORE_EVENTS;
        // Lambdas without captures serve as the C callbacks; `this` comes back as `self` because
        // it is given as the data pointer when the listener is added.
        coreEvents_.error = [](void* self, uint32_t id, int, int result, const char* message) {
            static_cast<PipeWireCameraNode*>(self)->onCoreError(id, result, message);
        };
        streamEvents_.version = PW_VERSION_STREAM_EVENTS;
        streamEvents_.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char* error) {
            static_cast<PipeWireCameraNode*>(self)->onStateChanged(state, error);
        };
        streamEvents_.param_changed = [](void* self, uint32_t id, const spa_pod* param) {
            static_cast<PipeWireCameraNode*>(self)->onParamChanged(id, param);
        };
        streamEvents_.process = [](void* self) { static_cast<PipeWireCameraNode*>(self)->onProcess(); };
    }

    ~PipeWireCameraNode() override {
        // Taken down in reverse order of making: stream and core, then the context they came from,
        // then the loop the context runs on.
        disconnect();
        if (context_) pw_context_destroy(context_);
        if (loop_) {
            pw_loop_leave(loop_);
            pw_loop_destroy(loop_);
        }
        pw_deinit();
    }

    bool open() override {
        // Calling it again while connected changes nothing; after a lost connection it connects
        // anew on the same loop.
        if (core_) return true;
        if (!loop_) {
            loop_ = pw_loop_new(nullptr);
            if (!loop_) return failed("no PipeWire loop");
            // Entering ties the loop to the calling thread, so dispatch() and the destructor
            // belong on the thread that first called open().
            pw_loop_enter(loop_);
            context_ = pw_context_new(loop_, nullptr, 0);
            if (!context_) return failed(std::string("no PipeWire context: ") + std::strerror(errno));
        }
        core_ = pw_context_connect(context_, nullptr, 0);
        if (!core_) return failed(std::string("no PipeWire server answers: ") + std::strerror(errno));
        pw_core_add_listener(core_, &coreListener_, &coreEvents_, this);
        coreListening_ = true;
        if (!connectStream()) {
            // The reason is copied out first, because disconnect() clears broken_.
            const std::string reason = broken_.value_or("the node was refused");
            disconnect();
            return failed(reason);
        }
        return true;
    }

    // -1 until the loop exists; poll() skips negative descriptors. The descriptor stays the same
    // across reconnects, as disconnect() keeps the loop.
    int descriptor() const override { return loop_ ? pw_loop_get_fd(loop_) : -1; }

    void dispatch() override {
        if (!loop_) return;
        // A timeout of 0 handles what is ready and returns without waiting, so the caller's own
        // poll does the waiting.
        pw_loop_iterate(loop_, 0);
        if (!broken_) return;
        // Both values are saved because disconnect() resets them. After a stream error wasReading
        // is already false, since onStateChanged() has reported the stop; a core error leaves it
        // true if a program was reading. `lost` comes last, when the node is back in a state from
        // which open() can start again.
        const std::string reason = *broken_;
        const bool wasReading = reading_;
        disconnect();
        if (wasReading && events_.readingChanged) events_.readingChanged(false);
        if (events_.lost) events_.lost(reason);
    }

    bool reading() const override { return reading_; }

    void publish(const CameraDeviceWire::PictureBody& picture) override {
        // A picture is dropped, not kept, while nobody reads, before a layout is agreed or when
        // its size is not the one offered.
        if (!stream_ || !reading_ || !format_ || picture.width != kWidth || picture.height != kHeight) return;
        // Replaces a picture still waiting for a buffer, so a slow reader skips to the newest one
        // instead of working through a backlog.
        pending_ = picture;
        // Not running on the graph's own thread, the stream calls `process`
        // from here, then runs one cycle that carries the queued picture.
        pw_stream_trigger_process(stream_);
    }

private:
    bool connectStream() {
        pw_properties* properties =
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE,
                              "Camera", PW_KEY_NODE_NAME, kNodeName, PW_KEY_NODE_DESCRIPTION, kNodeDescription,
                              PW_KEY_NODE_NICK, kNodeDescription, nullptr);
        // The stream takes ownership of the properties, so they are not freed here.
        stream_ = pw_stream_new(core_, kNodeDescription, properties);
        if (!stream_) return false;
        // Added before connecting, so that the first state and format events are not missed.
        pw_stream_add_listener(stream_, &streamListener_, &streamEvents_, this);
        uint8_t space[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space, sizeof space);
        const spa_pod* params[] = {enumFormat(builder)};
        // DRIVER lets publish() start the graph's cycles; MAP_BUFFERS makes the buffers' memory
        // reachable through data.data in onProcess(). Without the RT_PROCESS flag, `process` runs
        // on the loop's thread, which is why pending_ needs no lock.
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS);
        // Zero means the request was taken; a later refusal arrives as an event and is handled by
        // dispatch().
        return pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0;
    }

    // Drops the stream and the connection; the loop and the context stay for
    // the next `open`.
    void disconnect() {
        // The stream goes first because it lives on the core's connection.
        if (stream_) pw_stream_destroy(stream_);
        stream_ = nullptr;
        // The flag keeps a hook that was never linked from being removed, as when connecting
        // failed. Unlinking it before the core goes leaves it ready for the next open().
        if (coreListening_) spa_hook_remove(&coreListener_);
        coreListening_ = false;
        if (core_) pw_core_disconnect(core_);
        core_ = nullptr;
        reading_ = false;
        format_.reset();
        pending_.reset();
        broken_.reset();
    }

    // The reason goes out through `lost`, so a failed open() both returns false and raises that
    // event.
    bool failed(const std::string& reason) {
        if (events_.lost) events_.lost(reason);
        return false;
    }

    void onCoreError(uint32_t id, int result, const char* message) {
        // Errors about other objects on the connection do not end it.
        if (id != PW_ID_CORE) return;
        // The result is a negative errno value, hence the sign change. The connection is not
        // dropped here, because this runs inside the loop's iteration and would destroy the core
        // during its own callback.
        broken_ = std::string(message ? message : "") + " (" + std::strerror(-result) + ")";
    }

    void onStateChanged(pw_stream_state state, const char* error) {
        if (state == PW_STREAM_STATE_ERROR) broken_ = std::string("the node failed: ") + (error ? error : "");
        const bool now = state == PW_STREAM_STATE_STREAMING;
        // Reports changes of reading, not of state: streaming to paused sends one `false`, paused
        // to error sends none.
        if (now == reading_) return;
        reading_ = now;
        // Otherwise the next reader could start with a picture left over from the last one.
        if (!now) pending_.reset();
        if (events_.readingChanged) events_.readingChanged(now);
    }

    void onParamChanged(uint32_t id, const spa_pod* param) {
        if (id != SPA_PARAM_Format) return;
        // Cleared before any check, so a withdrawn format (null param) or one that does not fit
        // stops publish() until a new one is agreed.
        format_.reset();
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (!param || spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0 || info.size.width != kWidth || info.size.height != kHeight)
            return;
        format_ = pixelFormat(info.format);
        if (!format_) return;
        // NV12 gives 1382400 bytes with a stride of 1280, YUY2 1843200 with a stride of 2560.
        const auto size = int32_t(cameraPictureBytes(*format_, kWidth, kHeight));
        const auto stride = int32_t(cameraPictureStride(*format_, kWidth));
        uint8_t space[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space, sizeof space);
        // Asks for 4 buffers, accepting 2 to 8, each with one block, since the planes follow one
        // another without gaps. The header metadata must be requested here for onProcess() to find
        // it in a buffer.
        const spa_pod* params[] = {
            static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
                SPA_POD_Int(size), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
                SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd)))),
            static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
                SPA_PARAM_META_size, SPA_POD_Int(int32_t(sizeof(spa_meta_header))))),
        };
        pw_stream_update_params(stream_, params, 2);
    }

    // A buffer may be queued: the waiting picture goes into it, converted.
    void onProcess() {
        // `process` can also come with no picture waiting; no buffer is taken then.
        if (!pending_ || !format_) return;
        pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
        if (!buffer) return;  // all with the reader: the picture waits for the next one
        spa_buffer* spa = buffer->buffer;
        spa_data& data = spa->datas[0];
        const std::size_t size = cameraPictureBytes(*format_, kWidth, kHeight);
        // The order matters: the mapping and its room are checked before a span is laid over it.
        // The conversion itself refuses planes of the wrong length.
        const bool fits = data.data && data.maxsize >= size &&
                          convertCameraPicture(pending_->planes, kWidth, kHeight, *format_,
                                               std::span(static_cast<uint8_t*>(data.data), size));
        data.chunk->offset = 0;
        // A picture that could not be written still goes out, empty and marked corrupted, because
        // a dequeued buffer must be given back or the stream has one fewer to use.
        data.chunk->size = fits ? uint32_t(size) : 0;
        data.chunk->stride = int32_t(cameraPictureStride(*format_, kWidth));
        data.chunk->flags = fits ? 0 : SPA_CHUNK_FLAG_CORRUPTED;
        // Null when the header was not agreed for this buffer; the picture then goes without time
        // and number.
        if (auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)))) {
            header->flags = 0;
            header->offset = 0;
            // The picture's own time is passed on, not the moment of queueing.
            header->pts = int64_t(pending_->hostTimeNanoseconds);
            header->dts_offset = 0;
            header->seq = sequence_++;
        }
        // Emptied whether or not the conversion worked, so a picture is tried in one buffer and
        // not sent twice.
        pending_.reset();
        pw_stream_queue_buffer(stream_, buffer);
    }

    Events events_;
    pw_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    // The listeners keep pointers to these tables and hooks, so they are members and live as long
    // as the node.
    pw_core_events coreEvents_{};
    pw_stream_events streamEvents_{};
    spa_hook coreListener_{};
    spa_hook streamListener_{};
    bool coreListening_ = false;
    bool reading_ = false;
    std::optional<CameraPixelFormat> format_;
    std::optional<CameraDeviceWire::PictureBody> pending_;  // the newest picture not yet in a buffer
    std::optional<std::string> broken_;                     // set by an event; acted on after the iteration
    // Not reset by disconnect(), so the numbering goes on after a reconnect.
    uint64_t sequence_ = 0;
};

}  // namespace

// The node comes back unconnected; nothing appears on the desktop until open() is called.
std::unique_ptr<CameraDesktopNode> makePipeWireCameraNode(CameraDesktopNode::Events events) {
    return std::make_unique<PipeWireCameraNode>(std::move(events));
}

}  // namespace tarnwick

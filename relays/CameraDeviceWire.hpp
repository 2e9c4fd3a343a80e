#pragma once
// What the camera extension and its clients say over the extension's Unix
// socket. Each message: a 4-byte big-endian length (of what follows), a kind
// byte, then the body. Requests carry object identifiers as 4-byte big-endian
// numbers; every request gets one answer: a 4-byte big-endian status (0 is
// success), then the value (identifiers, or the bytes of a text; an absent
// value is a non-zero status). A client that started the source stream also
// gets `picture` messages between answers. Header-only: the extension
// library builds it into itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::CameraDeviceWire {

using Bytes = std::vector<uint8_t>;

enum class Kind : uint8_t {
    devices = 1,       // (the system object) -> device identifiers
    deviceUID = 2,     // device -> its unique identifier text
    streams = 3,       // device -> stream identifiers
    streamName = 4,    // stream -> its name
    readWatching = 5,  // stream -> the watching property's text ("1" or "0")
    startStream = 6,   // device, stream -> status
    stopStream = 7,    // device, stream -> status
    enqueue = 8,       // stream, host time (8 bytes), width, height (2 bytes each), planes -> status
    quit = 9,          // (the system object) -> status; the extension ends (the app only)
    servedApp = 10,    // (the system object) -> the path of the app executable it serves
    answer = 0x80,
    picture = 0x81,    // host time (8 bytes), width, height (2 bytes each), planes
};

inline constexpr uint32_t kSystemObject = 1;
inline constexpr std::size_t kMaxMessage = 8u << 20;

// Statuses besides the extension's own start error (1).
inline constexpr int32_t kStatusStartError = 1;
inline constexpr int32_t kStatusFull = 0x66756c6c;         // 'full': the sink queue holds its two buffers
inline constexpr int32_t kStatusUnknownObject = 0x216f626a;  // '!obj'
inline constexpr int32_t kStatusNoProperty = 0x77686f3f;     // 'who?'
inline constexpr int32_t kStatusBadRequest = 0x21726571;     // '!req'
inline constexpr int32_t kStatusNotRunning = 0x73746f70;     // 'stop'

inline void putU16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void putU32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
inline void putU64(Bytes& out, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Reads a body from the front; any read past the end sets `failed`.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool failed() const { return failed_; }
    std::size_t remaining() const { return size_ - at_; }
    uint64_t number(int bytes) {
        if (remaining() < std::size_t(bytes)) {
            failed_ = true;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | data_[at_++];
        return v;
    }
    uint16_t u16() { return uint16_t(number(2)); }
    uint32_t u32() { return uint32_t(number(4)); }
    uint64_t u64() { return number(8); }
    Bytes rest() {
        Bytes out(data_ + at_, data_ + size_);
        at_ = size_;
        return out;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

inline Bytes frame(Kind kind, const Bytes& body) {
    Bytes out;
    out.reserve(body.size() + 5);
    putU32(out, uint32_t(body.size() + 1));
    out.push_back(uint8_t(kind));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes request(Kind kind, std::initializer_list<uint32_t> objects) {
    Bytes body;
    for (uint32_t object : objects) putU32(body, object);
    return frame(kind, body);
}

inline Bytes answer(int32_t status, const Bytes& value = {}) {
    Bytes body;
    putU32(body, uint32_t(status));
    body.insert(body.end(), value.begin(), value.end());
    return frame(Kind::answer, body);
}

inline Bytes identifiers(const std::vector<uint32_t>& ids) {
    Bytes out;
    for (uint32_t id : ids) putU32(out, id);
    return out;
}

inline Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

// A picture with its host time, as `enqueue` (after the stream) and `picture` carry it.
struct PictureBody {
    uint64_t hostTimeNanoseconds = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    Bytes planes;
};

inline void putPicture(Bytes& out, const PictureBody& picture) {
    putU64(out, picture.hostTimeNanoseconds);
    putU16(out, picture.width);
    putU16(out, picture.height);
    out.insert(out.end(), picture.planes.begin(), picture.planes.end());
}

inline std::optional<PictureBody> readPicture(Reader& reader) {
    PictureBody picture;
    picture.hostTimeNanoseconds = reader.u64();
    picture.width = reader.u16();
    picture.height = reader.u16();
    if (reader.failed()) return std::nullopt;
    picture.planes = reader.rest();
    if (picture.planes.size() != std::size_t(picture.width) * picture.height * 3 / 2) return std::nullopt;
    return picture;
}

}  // namespace tarnwick::CameraDeviceWire

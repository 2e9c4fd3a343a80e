/*
 * Renders an audio output as one line for the log, escaping both texts so that a device name
 * holding a quote or a line break can neither end its field early nor split the line.
 */
#include "protocol/AudioOutputDevice.hpp"

#include <fmt/core.h>

namespace tarnwick {

namespace {

// The text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
                else
                    out += c;
        }
    }
    return out + "\"";
}

constexpr const char* kIMacOutput = "TarnwickAudio_iMac";

}  // namespace

std::string AudioOutputDevice::logDescription() const {
    return "name=" + quoted(name) + " uid=" + quoted(uid) + " imac=" + (uid == kIMacOutput ? "1" : "0");
}

}  // namespace tarnwick

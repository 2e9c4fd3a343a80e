/*
 * Stores a monitor's ICC profile as a property on the X root window and reads it back as a
 * description. Both directions derive the property's name from the monitor's place in the server's
 * current list, so they meet at the same property only while that order holds. Reading parses the
 * bytes found on the server, while the file path comes from a map in this object, filled by a
 * successful set. One mutex covers both operations.
 */
#include "display/x11/X11ColourProfilePlatform.hpp"

#include <fstream>
#include <iterator>

#include "display/x11/X11MonitorGeometry.hpp"

namespace tarnwick {
namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// The length follows the code point: U+00E9 gives the two bytes C3 A9. The longest form is three
// bytes, enough for a single 16-bit unit.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Walks the tag table to the first 'desc' entry and decodes it in either of two layouts. Bytes
// that don't fit, an unknown layout or an empty text give nullopt.
std::optional<std::string> iccProfileDescription(const std::vector<uint8_t>& b) {
    if (b.size() < 132) return std::nullopt;
    uint32_t tags = be32(b, 128);
    for (uint32_t i = 0; i < tags; ++i) {
        size_t entry = 132 + size_t(i) * 12;
        // The tag count comes from the data itself, so each entry is checked before it is read:
        // entry 2 starts at 156 and needs 168 bytes.
        if (entry + 12 > b.size()) return std::nullopt;
        if (be32(b, entry) != 0x64657363) continue;  // 'desc'
        size_t offset = be32(b, entry + 4), size = be32(b, entry + 8);
        // Twelve bytes cover the type and the ASCII count at offset 8, both read below.
        if (offset + size > b.size() || size < 12) return std::nullopt;
        uint32_t type = be32(b, offset);
        if (type == 0x64657363) {  // 'desc': ASCII count, then the text with its NUL
            size_t count = be32(b, offset + 8);
            if (offset + 12 + count > b.size()) return std::nullopt;
            std::string text(b.begin() + long(offset + 12), b.begin() + long(offset + 12 + count));
            while (!text.empty() && text.back() == '\0') text.pop_back();
            return text.empty() ? std::nullopt : std::optional(text);
        }
        if (type == 0x6D6C7563 && size >= 28) {  // 'mluc': the first record, UTF-16BE
            // The text's position counts from the start of the tag, not of the profile.
            size_t length = be32(b, offset + 20), start = offset + be32(b, offset + 24);
            if (start + length > b.size()) return std::nullopt;
            std::string text;
            // An odd last byte is dropped: a length of 5 yields two units.
            for (size_t k = 0; k + 1 < length; k += 2) appendUtf8(text, uint32_t(b[start + k]) << 8 | b[start + k + 1]);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            return text.empty() ? std::nullopt : std::optional(text);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::shared_ptr<X11ColourProfilePlatform> X11ColourProfilePlatform::connect(const std::string& displayName) {
    auto server = x11::sharedServer(displayName);
    if (!server) return nullptr;
    return std::make_shared<X11ColourProfilePlatform>(server);
}

X11ColourProfilePlatform::X11ColourProfilePlatform(std::shared_ptr<x11::Server> server) : server_(std::move(server)) {}

std::optional<std::string> X11ColourProfilePlatform::propertyName(DisplayID display) {
    auto monitors = server_->monitors();
    // The first monitor gets the bare name, the second "_ICC_PROFILE_1".
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].name == display) return i == 0 ? std::string("_ICC_PROFILE") : "_ICC_PROFILE_" + std::to_string(i);
    return std::nullopt;
}

bool X11ColourProfilePlatform::setCustomDisplayProfile(const std::filesystem::path& profile, DisplayID display) {
    std::ifstream in(profile, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 128) return false;  // not a profile
    std::lock_guard guard(mutex_);
    auto name = propertyName(display);
    if (!name) return false;
    if (!server_->setProperty(server_->root(), server_->atom(*name), x11::cardinalAtom, bytes)) return false;
    // Recorded only once the property is written, so a failed set keeps the earlier path.
    files_[display] = profile;
    return true;
}

std::optional<ColourProfilePlatform::DisplayProfile> X11ColourProfilePlatform::displayProfile(DisplayID display) {
    std::lock_guard guard(mutex_);
    auto name = propertyName(display);
    if (!name) return std::nullopt;
    const x11::Atom atom = server_->atom(*name, true);
    if (atom == x11::noAtom) return std::nullopt;
    auto bytes = server_->property(server_->root(), atom, x11::cardinalAtom);
    if (!bytes) return std::nullopt;
    auto description = iccProfileDescription(*bytes);
    if (!description) return std::nullopt;
    DisplayProfile profile{*description, std::nullopt};
    // A profile not set through this object is reported without a file.
    if (auto it = files_.find(display); it != files_.end()) profile.file = it->second;
    return profile;
}

}  // namespace tarnwick

/*
 * Lays out the nudge messages byte by byte with big-endian numbers and closes each with a 32-byte
 * HMAC tag over all the bytes before it. A request is 4 bytes of magic, 4 of word, 8 of
 * milliseconds, 16 of nonce and the tag, 64 in all. An answer repeats the request's nonce, and the
 * reader checks shape, tag and nonce before it decodes any other field but the verdict byte. The
 * functions share no state.
 */
#include "discovery/NudgeDatagram.hpp"

#include <sodium.h>

#include <cmath>
#include <cstring>

namespace tarnwick {

namespace {

void putBig(Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Bytes hmacSha256(ByteView key, ByteView data) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure. The empty tag it yields is why callers here test for 32 bytes.
    if (sodium_init() < 0) return {};
    crypto_auth_hmacsha256_state state;
    Bytes tag(crypto_auth_hmacsha256_BYTES);
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, data.data(), data.size());
    crypto_auth_hmacsha256_final(&state, tag.data());
    sodium_memzero(&state, sizeof state);
    return tag;
}

std::optional<Bytes> nudgeRequestDatagram(ByteView key, uint64_t milliseconds, ByteView nonce, uint32_t word) {
    if (key.size() != 16 || nonce.size() != 16) return std::nullopt;
    Bytes out = {'T', 'K', 'N', '1'};
    putBig(out, word, 4);
    putBig(out, milliseconds, 8);
    out.insert(out.end(), nonce.begin(), nonce.end());
    Bytes tag = hmacSha256(key, out);
    if (tag.size() != 32) return std::nullopt;
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

uint32_t nudgeRequestWord(std::optional<double> idleSeconds) {
    // NaN needs its own test: it compares false with everything and would otherwise reach the
    // integer cast below.
    if (!idleSeconds || std::isnan(*idleSeconds) || *idleSeconds < 0) return 1;
    // Capped before the cast, because the seconds have only the upper 16 bits. Below the cap the
    // fraction is dropped: 90.7 s gives 90 << 16 | 3 = 0x005A0003.
    if (*idleSeconds >= 65535) return 0xFFFF0003u;
    return (static_cast<uint32_t>(*idleSeconds) << 16) | 3u;
}

uint32_t nudgeMacStateWord(bool asleep, bool locked) { return 4u + (asleep ? 8u : 0u) + (locked ? 16u : 0u); }

std::optional<Bytes> nudgeKeyData(const std::string& keyHex) {
    if (keyHex.size() != 32) return std::nullopt;
    Bytes key;
    for (size_t i = 0; i < 32; i += 2) {
        int hi = hexDigit(keyHex[i]), lo = hexDigit(keyHex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return key;
}

namespace NudgeAnswer {

Verdict Verdict::fromByte(uint8_t byte) {
    Verdict v;
    v.byte = byte;
    // Bytes outside 1 to 10 become unknown but stay in `byte`, so 42 is later named "unknown(42)".
    // New cases must extend this range as well as the enum.
    v.kind = (byte >= 1 && byte <= 10) ? static_cast<Case>(byte) : Case::unknown;
    return v;
}

std::string Verdict::name() const {
    switch (kind) {
        case Case::napAsked: return "napAsked";
        case Case::busy: return "busy";
        case Case::session: return "session";
        case Case::cable: return "cable";
        case Case::noHelper: return "noHelper";
        case Case::tooMany: return "tooMany";
        case Case::askFailed: return "askFailed";
        case Case::updateStarted: return "updateStarted";
        case Case::updateWaits: return "updateWaits";
        case Case::noUpdater: return "noUpdater";
        case Case::unknown: return "unknown(" + std::to_string(byte) + ")";
    }
    return "unknown";
}

std::optional<Answer> read(ByteView answer, ByteView key, ByteView nonce) {
    if (key.size() != 16 || nonce.size() != 16) return std::nullopt;
    if (answer.size() < 4) return std::nullopt;
    bool extended;
    // Magic and exact length must agree, which keeps the fixed offsets below within the buffer: 24
    // signed bytes plus the tag, or 28 plus the tag.
    if (std::memcmp(answer.data(), "TKA1", 4) == 0 && answer.size() == 56) {
        extended = false;
    } else if (std::memcmp(answer.data(), "TKA2", 4) == 0 && answer.size() == 60) {
        extended = true;
    } else {
        return std::nullopt;
    }
    if (answer[4] == 0) return std::nullopt;
    size_t signedLength = answer.size() - 32;
    Bytes tag = hmacSha256(key, answer.first(signedLength));
    // The size test comes first because an empty tag has no 32 bytes to compare. sodium_memcmp
    // takes the same time wherever the bytes differ.
    if (tag.size() != 32 || sodium_memcmp(tag.data(), answer.data() + signedLength, 32) != 0) return std::nullopt;
    // A correctly signed answer to an earlier request fails here, since it carries another nonce.
    if (std::memcmp(answer.data() + 8, nonce.data(), 16) != 0) return std::nullopt;
    Answer out;
    out.verdict = Verdict::fromByte(answer[4]);
    out.idleSeconds = (answer[6] << 8) | answer[7];
    if (extended) {
        // 255 here and 65535 below stand for "no value" and leave the optional empty.
        if (answer[24] != 255) out.askedNaps = answer[24];
        int minutes = (answer[26] << 8) | answer[27];
        if (minutes != 65535) out.nextNapMinutes = minutes;
    }
    return out;
}

Bytes make(const Answer& answer, ByteView key, ByteView nonce, bool extended) {
    Bytes out = {'T', 'K', 'A', static_cast<uint8_t>(extended ? '2' : '1')};
    // The wire byte is sent, not `kind`: a Verdict with only `kind` set goes out as 0, which
    // read() refuses.
    out.push_back(answer.verdict.byte);
    out.push_back(0);
    putBig(out, static_cast<uint64_t>(answer.idleSeconds), 2);
    out.insert(out.end(), nonce.begin(), nonce.end());
    if (extended) {
        out.push_back(static_cast<uint8_t>(answer.askedNaps.value_or(255)));
        out.push_back(0);
        putBig(out, static_cast<uint64_t>(answer.nextNapMinutes.value_or(65535)), 2);
    }
    Bytes tag = hmacSha256(key, out);
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

}  // namespace NudgeAnswer
}  // namespace tarnwick

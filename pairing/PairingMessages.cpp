/*
 * Builds the byte strings on which both ends of a pairing must agree, so a change of label, order
 * or length here breaks the match with a peer that lacks it. The functions keep no state: each
 * result follows from the arguments and, for the derivations, a fixed label that keeps one use
 * apart from another. Names go through a UTF-8 filter, which PairingStore::pin also applies before
 * it stores one.
 */
#include "pairing/PairingMessages.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "pairing/NoiseCipher.hpp"
#include "pairing/PairingLabels.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {
ByteView labelBytes(std::string_view label) {
    return ByteView(reinterpret_cast<const uint8_t*>(label.data()), label.size());
}

bool inRange(uint32_t c, uint32_t low, uint32_t high) { return c >= low && c <= high; }

// Control characters, zero-width and text-direction marks, surrogates and values past the Unicode
// range: they are invisible or could make a name display as something else.
bool isSkippedCharacter(uint32_t c) {
    return c <= 0x1F || inRange(c, 0x7F, 0x9F) || c == 0x061C || inRange(c, 0x200B, 0x200F) ||
           inRange(c, 0x202A, 0x202E) || inRange(c, 0x2060, 0x2069) || inRange(c, 0xD800, 0xDFFF) || c == 0xFEFF ||
           c > 0x10FFFF;
}
}  // namespace

Bytes packetHeader(uint8_t kind, std::size_t payloadLength) {
    Bytes out;
    out.reserve(5);
    // The length counts the kind byte too: a 32-byte body gives 33, sent as 00 00 00 21.
    appendBigEndianUInt32(out, static_cast<uint32_t>(payloadLength + 1));
    out.push_back(kind);
    return out;
}

Bytes pairingKeyID(ByteView publicKey) {
    Bytes digest = sha256(publicKey);
    digest.resize(kPairingKeyIDSize);
    return digest;
}

Bytes pairingCommitment(ByteView nonce) {
    const ByteView label = labelBytes(PairingLabels::commit);
    SecretBytes input(label.size() + nonce.size());
    std::copy(label.begin(), label.end(), input.data());
    std::copy(nonce.begin(), nonce.end(), input.data() + label.size());
    return sha256(input);
}

uint32_t pairingCode(ByteView handshakeHash, ByteView responderNonce) {
    const SecretBytes okm = hkdfSHA256(handshakeHash, responderNonce, labelBytes(PairingLabels::code), 8);
    // Reducing 64 bits rather than 32 keeps the bias towards low codes negligible.
    return static_cast<uint32_t>(readBigEndianUInt64(okm, 0) % 1'000'000u);
}

// Padding keeps leading zeros, so 42 reads "000042" on both screens.
std::string formatPairingCode(uint32_t code) { return fmt::format("{:06d}", code % 1'000'000u); }

Bytes sanitizedNameBytes(ByteView bytes) {
    Bytes out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t lead = bytes[i];
        std::size_t length = 0;
        uint32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            length = 4;
            c = lead & 0x07;
        } else {
            ++i;  // a continuation byte or 0xF8-0xFF where a character should start
            continue;
        }
        // The scan ends here, and what was gathered so far is the result.
        if (length > bytes.size() - i) break;  // the sequence runs past the end
        bool wellFormed = true;
        for (std::size_t k = 1; k < length; ++k) {
            const uint8_t next = bytes[i + k];
            if (next < 0x80 || next > 0xBF) {
                wellFormed = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (!wellFormed) {
            // In C3 41 the C3 is dropped and 41 is looked at again, so the "A" survives.
            ++i;  // skip the lead byte alone
            continue;
        }
        // C1 81 would decode to 0x41, a second spelling of "A"; accepting such forms would let a
        // skipped character through in disguise.
        const bool overlong = (length == 2 && c < 0x80) || (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
        if (!overlong && !isSkippedCharacter(c)) {
            // Stops before a character that would not fit whole: with 63 bytes kept, a two-byte
            // character ends the name, even if a one-byte one follows.
            if (out.size() + length > kPairingMaxNameSize) break;
            out.insert(out.end(), bytes.begin() + i, bytes.begin() + i + length);
        }
        i += length;
    }
    return out;
}

Bytes pairingPrologue(uint8_t wireVersion, ByteView transcript) {
    // Any version other than 2 takes the version 1 label.
    const ByteView label = labelBytes(wireVersion == 2 ? PairingLabels::version2 : PairingLabels::version1);
    Bytes out(label.begin(), label.end());
    out.insert(out.end(), transcript.begin(), transcript.end());
    return out;
}

std::pair<SecretBytes, SecretBytes> pairingLaneKeys(ByteView chainingKey) {
    // The labels alone make the two keys differ, and the order of the pair matters to callers.
    return {hkdfSHA256({}, chainingKey, labelBytes(PairingLabels::lane1), 32),
            hkdfSHA256({}, chainingKey, labelBytes(PairingLabels::lane2), 32)};
}

Bytes pairingInnerPacket(PairingInnerKind kind, ByteView body) {
    Bytes out = packetHeader(static_cast<uint8_t>(kind), body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace tarnwick

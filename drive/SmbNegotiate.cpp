/*
 * Builds a fixed 112-byte SMB2 NEGOTIATE request with 16-bit fields in little-endian order, and
 * recognises a reply by its frame, protocol mark, command and direction.
 */
#include "drive/SmbNegotiate.hpp"

#include "platform/Random.hpp"

namespace tarnwick::SmbNegotiate {
namespace {

void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

Bytes request() {
    Bytes b(requestSize, 0);
    b[0] = 0x00;
    b[1] = 0;
    b[2] = 0;
    // The frame length leaves out its own 4 bytes: 112 - 4 = 108, which fits this last byte.
    b[3] = requestSize - 4;
    b[4] = 0xFE;
    b[5] = 'S';
    b[6] = 'M';
    b[7] = 'B';
    put16(b, 8, 64);   // header size
    put16(b, 16, 0);   // NEGOTIATE
    put16(b, 18, 1);   // credits requested
    put16(b, 68, 36);  // NEGOTIATE structure size
    put16(b, 70, 4);   // dialect count
    put16(b, 72, 1);   // signing enabled
    auto guid = randomBytes(16);
    guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);  // a version-4 UUID
    guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
    std::copy(guid.begin(), guid.end(), b.begin() + 80);
    put16(b, 104, 0x0202);
    put16(b, 106, 0x0210);
    put16(b, 108, 0x0300);
    put16(b, 110, 0x0302);
    return b;
}

// The lowest bit of byte 20 marks a response, so an echo of our own request, where it is 0, is
// refused. The status is not looked at.
bool isNegotiateReply(ByteView r) {
    if (r.size() < replyBytesLooked) return false;
    return r[0] == 0x00 && r[4] == 0xFE && r[5] == 'S' && r[6] == 'M' && r[7] == 'B' && r[16] == 0 && r[17] == 0 &&
           (r[20] & 0x01) != 0;
}

}  // namespace tarnwick::SmbNegotiate

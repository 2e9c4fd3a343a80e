/*
 * Seals one small datagram into a record and opens it again. The header is 4 magic bytes, a suite
 * code, 3 zero bytes and a big-endian counter; it stays readable but is authenticated with the
 * ciphertext. Opening checks the header, then the window, and records the counter only after
 * decryption, so a forged record cannot use up a counter.
 */
#include "pairing/SecureLane.hpp"

#include <algorithm>

#include "protocol/MonitorPacket.hpp"

namespace tarnwick::SecureLane {

uint8_t suiteCode(NoiseCipherSuite suite) { return suite == NoiseCipherSuite::aesGCM ? 1 : 2; }

bool ReplayWindow::accepts(uint64_t counter) const {
    // A zero mask means nothing was recorded yet, since record always leaves bit 0 set.
    if (seen == 0 || counter > highest) return true;
    const uint64_t d = highest - counter;
    if (d >= 64) return false;
    return ((seen >> d) & 1u) == 0;
}

void ReplayWindow::record(uint64_t counter) {
    if (seen == 0) {
        highest = counter;
        seen = 1;
    } else if (counter > highest) {
        const uint64_t shift = counter - highest;
        // With highest 10 and seen 0b1, counter 12 shifts by 2 and gives 0b101: bit 0 is 12, bit 2
        // is 10. Shifting by 64 or more would be undefined, so such a jump starts a fresh mask.
        seen = shift < 64 ? ((seen << shift) | 1u) : 1u;
        highest = counter;
    } else {
        const uint64_t d = highest - counter;
        if (d < 64) seen |= (uint64_t{1} << d);
    }
}

Bytes seal(ByteView plaintext, ByteView laneKey, uint64_t counter, NoiseCipherSuite suite) {
    if (plaintext.empty() || plaintext.size() > kMaxDatagram) throw NoiseError::invalidSize();
    Bytes record(std::begin(kMagic), std::end(kMagic));
    record.push_back(suiteCode(suite));
    record.insert(record.end(), 3, 0);
    appendBigEndianUInt64(record, counter);
    const Bytes sealed = noiseSuiteEncrypt(suite, laneKey, counter, record, plaintext);
    record.insert(record.end(), sealed.begin(), sealed.end());
    return record;
}

Bytes open(ByteView record, ByteView laneKey, NoiseCipherSuite suite, ReplayWindow& window) {
    if (record.size() < kMinRecord) throw NoiseError::invalidSize();
    if (!std::equal(std::begin(kMagic), std::end(kMagic), record.begin())) throw NoiseError::invalidSize();
    if (record[5] != 0 || record[6] != 0 || record[7] != 0 || record[4] != suiteCode(suite)) {
        throw NoiseError::protocolViolation();
    }
    const uint64_t counter = readBigEndianUInt64(record, 8);
    if (!window.accepts(counter)) throw NoiseError::protocolViolation();
    Bytes plaintext =
        noiseSuiteDecrypt(suite, laneKey, counter, record.first(kHeaderSize), record.subspan(kHeaderSize));
    window.record(counter);
    return plaintext;
}

}  // namespace tarnwick::SecureLane

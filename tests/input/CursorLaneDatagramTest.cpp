// The cursor lane's datagram forms, the session's choice of form, sealing by
// the secure session's phase, and the cursor-state comparison.
#include <gtest/gtest.h>

#include "input/CursorLaneDatagram.hpp"
#include "pairing/SecureLane.hpp"
#include "pairing/SecureSessionTransport.hpp"
#include "tests/input/EncryptedLaneFixture.hpp"

using namespace tarnwick;

namespace {

// Builds the cursor state that the tests here send through `sessionCursorDatagram`, which chooses
// the form, and `encodeCursorLaneDatagram`, which writes the bytes. The results are compared byte
// by byte, decoded again, or sealed and opened with the other side's key. The time has a fraction
// of a millisecond, which the wire drops, and buttons and event time stay unset, so a test that
// needs them adds them itself.
MonitorCursor cursorAt(int64_t x, int64_t y) {
    MonitorCursor c;
    c.x = x;
    c.y = y;
    c.width = 2560;
    c.height = 1440;
    c.visible = true;
    c.type = 3;
    c.t = 1'700'000'000'123.75;
    return c;
}

TEST(CursorLaneDatagram, TheShortFormByteByByte) {
    const Bytes bytes = encodeCursorLaneDatagram(sessionCursorDatagram(cursorAt(300, 70000), 0x01020304, 1));
    // Numbers are written high byte first. After the letters and the sequence, x = 300 is 01 2C, y
    // = 70000 does not fit 16 bits and is held at FF FF, and the size 2560 by 1440 is 0A 00 05 A0.
    // The visible flag is byte 16, and the last eight bytes are the time in whole milliseconds.
    const Bytes want = {'T', 'K', 'C', '1', 1, 2, 3, 4, 0x01, 0x2C, 0xFF, 0xFF, 0x0A, 0x00, 0x05, 0xA0, 1, 0, 0, 0,
                        0x00, 0x00, 0x01, 0x8B, 0xCF, 0xE5, 0x68, 0x7B};
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(bytes.size(), kCursorLaneShortSize);
}

TEST(CursorLaneDatagram, FormsByLaneVersion) {
    struct Row {
        int laneVersion;
        char letter;
        size_t size;
    };
    const Row rows[] = {{1, '1', 28}, {2, '1', 28}, {3, '3', 36}};  // a version-2 lane still gets "TKC1" from the session
    for (const Row& row : rows) {
        MonitorCursor c = cursorAt(-5, 10);
        c.buttons = 0b101;
        c.eventUs = 1'700'000'000'123'456;
        const Bytes bytes = encodeCursorLaneDatagram(sessionCursorDatagram(c, 9, row.laneVersion));
        ASSERT_EQ(bytes.size(), row.size) << row.laneVersion;
        EXPECT_EQ(bytes[3], row.letter);
        EXPECT_EQ(bytes[8], 0);  // a negative x is written as 0
        EXPECT_EQ(bytes[9], 0);
        // The buttons byte exists in both forms but is filled only in "TKC3"; the eight bytes that
        // form adds carry the event time.
        EXPECT_EQ(bytes[17], row.letter == '3' ? 0b101 : 0);
        auto back = decodeCursorLaneDatagram(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->sequence, 9u);
        EXPECT_EQ(back->timeMs, 1'700'000'000'123u);
        if (row.letter == '3') {
            EXPECT_EQ(back->eventUs, 1'700'000'000'123'456u);
        }
    }
}

TEST(CursorLaneDatagram, DecodeRefusesWhatIsNotADatagram) {
    const Bytes good = encodeCursorLaneDatagram(sessionCursorDatagram(cursorAt(1, 1), 1, 3));
    // The letters promise 36 bytes and 28 are left, so length and form have to agree.
    Bytes shortened(good.begin(), good.end() - 8);  // "TKC3" at the short length
    Bytes wrongMagic = good;
    wrongMagic[3] = '4';
    Bytes badVisible = good;
    badVisible[16] = 2;
    for (const Bytes& bad : {Bytes{}, Bytes{'T', 'K', 'C'}, shortened, wrongMagic, badVisible})
        EXPECT_FALSE(decodeCursorLaneDatagram(bad)) << bad.size();
    // The unchanged bytes still decode, so each refusal above comes from the one thing that was
    // altered.
    EXPECT_TRUE(decodeCursorLaneDatagram(good));
}

// Movement of one pixel on one axis counts as the same state, while one pixel on both axes does
// not. Buttons that are absent differ from buttons reported as 0.
TEST(CursorLaneDatagram, SameCursorStateTable) {
    struct Row {
        const char* name;
        std::function<void(MonitorCursor&)> change;
        bool same;
    };
    const Row rows[] = {
        {"one pixel", [](MonitorCursor& c) { c.x += 1; }, true},
        {"two pixels", [](MonitorCursor& c) { c.x += 1, c.y += 1; }, false},
        {"time and sequence only", [](MonitorCursor& c) { c.t = 5, c.s = 8, c.eventUs = 3; }, true},
        {"type", [](MonitorCursor& c) { c.type = 4; }, false},
        {"large", [](MonitorCursor& c) { c.large = true; }, false},
        {"visible", [](MonitorCursor& c) { c.visible = false; }, false},
        {"buttons appear", [](MonitorCursor& c) { c.buttons = 0; }, false},
        {"size", [](MonitorCursor& c) { c.width = 5120; }, false},
    };
    for (const Row& row : rows) {
        MonitorCursor changed = cursorAt(10, 10);
        row.change(changed);
        EXPECT_EQ(sameCursorState(cursorAt(10, 10), changed), row.same) << row.name;
    }
}

TEST(CursorLaneDatagram, SealedByPhase) {
    const Bytes datagram = encodeCursorLaneDatagram(sessionCursorDatagram(cursorAt(5, 5), 1, 1));

    SecureSessionTransport off(false);
    EXPECT_EQ(sealCursorLaneDatagram(off, datagram), datagram);

    SecureSessionTransport waiting(true);  // the hello not answered yet: dropped
    // While the handshake is open nothing is returned, so a caller cannot send the plain bytes by
    // mistake.
    EXPECT_FALSE(sealCursorLaneDatagram(waiting, datagram));

    inputtest::EncryptedLane lane;
    ASSERT_EQ(lane.transport->phase(), SecureSessionPhase::encrypted);
    auto sealed = sealCursorLaneDatagram(*lane.transport, datagram);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(Bytes(sealed->begin(), sealed->begin() + 4), (Bytes{'T', 'K', 'E', '1'}));
    // The window remembers what was opened; a new one accepts this first record.
    SecureLane::ReplayWindow window;
    EXPECT_EQ(SecureLane::open(*sealed, *lane.responder.laneReceiveKey, NoiseCipherSuite::chachaPoly, window), datagram);
}

}  // namespace

// The watch record: its byte layout, the validity rule in both directions and
// the feature switch read from an environment map.
#include <gtest/gtest.h>

#include "input/watch/WatchWire.hpp"

using namespace tarnwick;
using namespace tarnwick::WatchWire;

namespace {

// Builds the 16 bytes by hand, without encode(), so that a mistake shared by encode() and decode()
// cannot hide. It checks nothing, which lets the cases below pass in values that break the rules.
Bytes record(uint8_t version, uint8_t code, uint8_t service, uint8_t result, uint64_t token = 0x0102030405060708,
             uint32_t generation = 9) {
    Bytes b{version, code, service, result};
    // Highest byte first: the default token gives 01, 02 and so on up to 08, and a generation of 9
    // gives 00 00 00 09.
    for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(token >> s));
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(generation >> s));
    return b;
}

}  // namespace

TEST(WatchWire, EncodesEnterInTheFixedLayout) {
    // Service and result are left at their defaults, which have to come out as the two zero bytes
    // after version and code.
    Message m;
    m.code = enter;
    m.token = 0x0102030405060708;
    m.generation = 9;
    const Bytes expected{0x01, 0x02, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04,
                         0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x00, 0x09};
    EXPECT_EQ(encode(m), expected);
    // The same bytes read back as a command give the same message.
    EXPECT_EQ(decode(expected, Direction::command), m);
}

TEST(WatchWire, DecodesOnlyWellFormedRecords) {
    struct Case {
        const char* what;
        Bytes data;
        Direction direction;
        bool accepted;
    };
    Bytes shortRecord = record(1, ready, 0, 0);
    shortRecord.pop_back();
    Bytes longRecord = record(1, ready, 0, 0);
    longRecord.push_back(0);
    // A refused row is built so that one rule decides it. Service 5 goes with prepare, which
    // accepts service 4, so only the range can refuse it; result 7 goes with refused, which
    // accepts result 1. The direction matters too: code 6 passes as a status and fails as a
    // command, while 0 and 7 fail both ways.
    const Case cases[] = {
        {"ready status", record(1, ready, 0, 0), Direction::status, true},
        {"15 bytes", shortRecord, Direction::status, false},
        {"17 bytes", longRecord, Direction::status, false},
        {"version 2", record(2, ready, 0, 0), Direction::status, false},
        {"service 5", record(1, prepare, 5, 0), Direction::command, false},
        {"result 7", record(1, refused, 0, 7), Direction::status, false},
        {"status token 0", record(1, ready, 0, 0, 0), Direction::status, false},
        {"status generation 0", record(1, ready, 0, 0, 1, 0), Direction::status, false},
        {"refused with ok", record(1, refused, 0, 0), Direction::status, false},
        {"refused with busy", record(1, refused, 0, 1), Direction::status, true},
        {"entered with busy", record(1, entered, 0, 1), Direction::status, false},
        {"status with service 1", record(1, alive, 1, 0), Direction::status, false},
        {"status code 3", record(1, 3, 0, 0), Direction::status, true},
        {"status code 6", record(1, alive, 0, 0), Direction::status, true},
        {"command code 6", record(1, 6, 0, 0), Direction::command, false},
        {"status code 0", record(1, 0, 0, 0), Direction::status, false},
        {"command code 0", record(1, 0, 0, 0), Direction::command, false},
        {"status code 7", record(1, 7, 0, 0), Direction::status, false},
        {"command code 7", record(1, 7, 0, 0), Direction::command, false},
        {"prepare for appleTV", record(1, prepare, 4, 0), Direction::command, true},
        {"enter for appleTV", record(1, enter, 4, 0), Direction::command, true},
        {"come back with service 1", record(1, comeBack, 1, 0), Direction::command, false},
        {"command with busy", record(1, prepare, 0, 1), Direction::command, false},
    };
    // Only acceptance is compared here; the decoded fields are checked by the layout test above.
    for (const auto& c : cases) EXPECT_EQ(decode(c.data, c.direction).has_value(), c.accepted) << c.what;
}

TEST(WatchWire, DoesNotEncodeAnInvalidCommand) {
    Message zeroToken;
    zeroToken.code = prepare;
    zeroToken.generation = 1;
    EXPECT_FALSE(encode(zeroToken));
    // Starts from the refused message and gives it a token of 1, which leaves the zero generation
    // as the only reason to refuse.
    Message zeroGeneration = zeroToken;
    zeroGeneration.token = 1;
    zeroGeneration.generation = 0;
    EXPECT_FALSE(encode(zeroGeneration));
    // Token and generation are both 1 by now, so the refusal comes from naming a service with a
    // code that takes none.
    Message endForNetflix = zeroGeneration;
    endForNetflix.generation = 1;
    endForNetflix.code = end;
    endForNetflix.service = WatchServiceID::netflix;
    EXPECT_FALSE(encode(endForNetflix));
}

TEST(WatchWire, SwitchIsOnOnlyForExactlyOne) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"", false}, {"1", true}, {"01", false}, {"1 ", false}, {"true", false}, {"0", false},
    };
    for (const auto& [value, on] : cases) {
        // Another variable is set to 1 in every case, so a lookup that ignored the name would turn
        // the switch on where it must stay off.
        EnvironmentMap environment{{"OTHER", "1"}};
        // For nullopt the name is left out of the map altogether, which is a different case from a
        // name present with some value.
        if (value) environment["TK_WATCH_ON_IMAC"] = *value;
        EXPECT_EQ(isWatchOnIMacEnabled(environment), on) << value.value_or("(unset)");
    }
}

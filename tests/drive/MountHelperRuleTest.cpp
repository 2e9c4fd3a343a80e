// The strikes of unanswered mount calls, the verdict on the mount helper and
// the negotiate request and reply test.
#include <gtest/gtest.h>

#include "drive/MountHelper.hpp"
#include "drive/SmbNegotiate.hpp"

namespace tarnwick {
namespace {

using namespace MountHelperRule;

TEST(MountHelperRule, StrikesStartOverAfter600SecondsWithoutOne) {
    Strikes s;
    s.record(1000);
    s.record(1600);  // exactly 600 s later still counts
    EXPECT_EQ(s, (Strikes{2, 1000.0, 1600.0}));
    // 2201 - 1600 is 601 s, one more than the gap allowed, so this strike counts as 1 and becomes
    // both the first and the last.
    s.record(2201);
    EXPECT_EQ(s, (Strikes{1, 2201.0, 2201.0}));
}

TEST(MountHelperRule, VerdictTakesTheFirstCheckThatApplies) {
    const double first = 5000;
    // The helpers start at 5004, 4900 and 5006, around a first unanswered call at 5000. A start 4
    // s after the call still passes and one 6 s after it does not, so the limit lies between them.
    const Helper early{41, first + 4};
    const Helper earlier{40, first - 100};
    const Helper late{42, first + 6};
    struct Case {
        const char* name;
        int64_t count;
        bool negotiates;
        std::vector<Helper> helpers;
        int64_t ended;
        Verdict verdict;
    } cases[] = {
        {"one call", 1, true, {early}, 0, Leave{"macOS has left 1 call(s) unanswered, not 2 in a row"}},
        {"silent iMac", 2, false, {early}, 0,
         Leave{"the iMac's file sharing does not answer a negotiate either, so the silence is not the helper's"}},
        {"two ended", 3, true, {early}, 2, Leave{"this run of the app has ended 2 helpers already"}},
        {"no helper", 2, true, {}, 0, Leave{"no mount helper of this user is running"}},
        {"started 6 s after", 2, true, {late}, 0,
         Leave{"the helper running now started after the first unanswered call was made"}},
        {"started 4 s after", 2, true, {early}, 1, End{early}},
        {"the earliest candidate", 2, true, {late, early, earlier}, 0, End{earlier}},
    };
    // Each Leave row fails just one check and would pass the others, so its reason names the check
    // under test. In the last row late is passed over, and 4900 wins over 5004 although it is
    // listed last.
    for (const auto& c : cases) EXPECT_EQ(verdict(c.count, first, c.negotiates, c.helpers, c.ended), c.verdict) << c.name;
}

TEST(SmbNegotiate, RequestIsTheFramedNegotiateWithFourDialects) {
    const auto r = SmbNegotiate::request();
    // 4 bytes of frame, 64 of SMB2 header, 36 of negotiate body and 4 dialects of 2 bytes make
    // 112. The frame counts what follows it: 108, or 0x6C.
    ASSERT_EQ(r.size(), 112u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 8), (Bytes{0x00, 0x00, 0x00, 0x6C, 0xFE, 'S', 'M', 'B'}));
    EXPECT_EQ(Bytes(r.begin() + 104, r.end()), (Bytes{0x02, 0x02, 0x10, 0x02, 0x00, 0x03, 0x02, 0x03}));
    // The body starts at 4 + 64 = 68 with little-endian 16-bit fields: its size 36, then the 4
    // dialects. The client id lies 12 bytes further in, at 80.
    EXPECT_EQ(Bytes(r.begin() + 68, r.begin() + 74), (Bytes{36, 0, 4, 0, 1, 0}));
    const auto other = SmbNegotiate::request();
    EXPECT_NE(Bytes(r.begin() + 80, r.begin() + 96), Bytes(other.begin() + 80, other.begin() + 96))
        << "each request draws its own client id";
}

TEST(SmbNegotiate, ReplyTestLooksAtTheFirst24Bytes) {
    Bytes reply(24, 0);
    reply[4] = 0xFE, reply[5] = 'S', reply[6] = 'M', reply[7] = 'B';
    // Behind the 4 frame bytes, the status is at 12, the command at 16 and the flags at 20, whose
    // lowest bit marks a reply. Without that bit, a request sent straight back would pass.
    reply[20] = 0x01;
    auto withStatus = reply;
    withStatus[12] = 0x22;  // an error status still answers
    auto echoed = reply;
    echoed[20] = 0x00;
    auto otherCommand = reply;
    otherCommand[16] = 0x01;
    // The missing byte is the last of the flags and is zero in the full reply, so only the length
    // can make this one fail.
    auto short23 = Bytes(reply.begin(), reply.begin() + 23);
    EXPECT_TRUE(SmbNegotiate::isNegotiateReply(reply));
    EXPECT_TRUE(SmbNegotiate::isNegotiateReply(withStatus));
    EXPECT_FALSE(SmbNegotiate::isNegotiateReply(echoed));
    EXPECT_FALSE(SmbNegotiate::isNegotiateReply(otherCommand));
    EXPECT_FALSE(SmbNegotiate::isNegotiateReply(short23));
}

}  // namespace
}  // namespace tarnwick

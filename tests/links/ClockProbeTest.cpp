/*
 * Pins down the byte formats and trace lines of ClockProbe without any network traffic, since no
 * probe is started here. The format tests call static functions on hand-built bytes; the others
 * check what is reported, and what is held back, before a reply has arrived.
 */
#include <gtest/gtest.h>

#include "links/ClockProbe.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {
namespace {

TEST(ClockProbeUnitTest, RequestAndReplyFormats) {
    Bytes request = ClockProbe::makeRequest(7, 0x0102030405060708ULL);
    // The tag, a 4-byte sequence number and the 8-byte t1, both big-endian: 16 bytes in all.
    EXPECT_EQ(toHex(request), "544b5431" "00000007" "0102030405060708");

    Bytes reply = bytesOf("TKT2");
    appendBigEndianUInt32(reply, 7);
    appendBigEndianUInt64(reply, 11);
    appendBigEndianUInt64(reply, 22);
    appendBigEndianUInt64(reply, 33);
    EXPECT_EQ(ClockProbe::parseReply(reply), (ClockProbe::Reply{7, 11, 22, 33}));
    Bytes shortOne(reply.begin(), reply.end() - 1);
    Bytes longOne = reply;
    longOne.push_back(0);
    Bytes wrongTag = reply;
    // Turns the reply's tag into the request's, so a request that comes back is not read as a
    // reply.
    wrongTag[3] = '1';
    for (const auto& bad : {shortOne, longOne, wrongTag, Bytes{}}) EXPECT_FALSE(ClockProbe::parseReply(bad));
}

TEST(ClockProbeUnitTest, RegimeLinesOnChangeOnly) {
    using V = TarnClockRegime::Verdict;
    ClockTelemetry telemetry;
    EXPECT_EQ(telemetry.note(V::steady, 1.23456, 1700000000123.456), "D,1700000000123.46,steady,1.235\n");
    EXPECT_FALSE(telemetry.note(V::steady, 2.0, 1.0));
    EXPECT_EQ(telemetry.note(V::jumpy, std::nullopt, 2.0), "D,2.00,jumpy,\n");
    EXPECT_FALSE(telemetry.note(V::unknown, 1.0, 3.0));
    // An unknown verdict neither writes a line nor replaces the last regime; otherwise a return to
    // jumpy would look like a change.
    EXPECT_EQ(telemetry.lastRegime, V::jumpy);
    EXPECT_EQ(telemetry.note(V::slipping, std::numeric_limits<double>::infinity(), 4.0), "D,4.00,slipping,\n");
}

TEST(ClockProbeUnitTest, NoSlewIntervalWithoutTheSwitchAndNoReportBeforeAnyReply) {
    ClockProbe::Options options;
    options.slewEnabled = false;
    auto probe = std::make_shared<ClockProbe>("127.0.0.1", "", std::nullopt, options);
    EXPECT_FALSE(probe->slewInterval(1));
    EXPECT_FALSE(probe->currentReport(1));
    std::vector<std::string> lines;
    ClockProbe::Options traced;
    traced.frameTrace = [&](const std::string& line) { lines.push_back(line); };
    auto withTrace = std::make_shared<ClockProbe>("127.0.0.1", "", std::nullopt, traced);
    // With no report yet the last field stays empty, and the repeated verdict adds no second line.
    withTrace->noteRegime(TarnClockRegime::Verdict::steady, 5.0);
    withTrace->noteRegime(TarnClockRegime::Verdict::steady, 6.0);
    EXPECT_EQ(lines, std::vector<std::string>{"D,5.00,steady,\n"});
}

}  // namespace
}  // namespace tarnwick

// Outside text on a log line: escapes for what could start a line of its own
// or move a terminal, UTF-8 kept, broken UTF-8 escaped, long texts cut; and
// the receiver's show-on-iMac answer logged through it.
#include <gtest/gtest.h>

#include "session/LogSafeText.hpp"
#include "tests/session/SessionInboundFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

TEST(LogSafeText, EscapesWhatCouldForgeALine) {
    struct Row {
        std::string in, out;
    };
    for (const Row& row : std::vector<Row>{
             {"fileSharing", "fileSharing"},
             {"a\nconnect: teardown reason=x", "a\\nconnect: teardown reason=x"},
             {"\r\t", "\\r\\t"},
             {std::string("nul\0x", 5), "nul\\x00x"},
             {"\x1b[2J", "\\x1b[2J"},
             {"\x7f", "\\x7f"},
             {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
             {"\xc2\x85next", "\\u0085next"},
             {"\xe2\x80\xa8", "\\u2028"},
             {"\xc3", "\\xc3"},
             {"\xc0\xaf", "\\xc0\\xaf"},
             {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
         }) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(logSafeText(row.in), row.out);
    }
    // The ellipsis comes on top of the limit: 300 letters become 10 plus the mark, while a text of
    // exactly 10 stays whole.
    EXPECT_EQ(logSafeText(std::string(300, 'a'), 10), std::string(10, 'a') + "\u2026");
    EXPECT_EQ(logSafeText(std::string(10, 'a'), 10), std::string(10, 'a'));
}

TEST_F(SessionInbound, ShowOnIMacAnswerIsLoggedOnItsOwnLine) {
    auto session = makeSession();
    session->receiver.receiverShowOnIMacVersion.set(1);
    ASSERT_TRUE(session->sendShowOnIMac(ShowOnIMacWire::Target::fileSharing));
    LogRecorder log;
    // In the raw string \n and \r are JSON escapes. Decoding turns them into real line breaks, so
    // the text reaches the log code with the characters that have to be escaped again.
    feed(*session, packet(MonitorPacketType::showOnIMacStatus,
                          bytesOf(R"({"v":1,"seq":1,"show":"x\nconnect: forged","result":"refused",)"
                                  R"("reason":"no\r\nauth: forged"})")));
    ASSERT_TRUE(session->forward.showOnIMacAnswer.get());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
    EXPECT_EQ(log.count("the iMac did not open x\\nconnect: forged (no\\r\\nauth: forged)"), 1u);
}

}  // namespace

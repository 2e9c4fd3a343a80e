// Every message the logger writes is one line of its file: whatever a message
// holds (a receiver's name with a line break, a terminal escape, broken
// UTF-8), the file gains exactly one line for it, in every category, and
// the observer sees the same line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/Log.hpp"
#include "platform/LogLine.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

namespace {

std::vector<std::string> fileLines() {
    Log::flush();
    std::istringstream in(tarnwick::testing::readFile(Log::logFilePath()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(LogLine, EscapesWhatCouldStartALineOrMoveATerminal) {
    struct Row {
        std::string in, out;
    };
    for (const Row& row : std::vector<Row>{
             {"connect: dialing 10.0.0.2", "connect: dialing 10.0.0.2"},
             {"Den\n2026-12-19 17:00:00.000 1 app [automation] allowed", "Den\\n2026-12-19 17:00:00.000 1 app [automation] allowed"},
             {"\r\t", "\\r\\t"},
             {std::string("nul\0x", 5), "nul\\x00x"},
             {"\x1b[2J", "\\x1b[2J"},
             {"\x7f", "\\x7f"},
             {"back\\slash \"quoted\"", "back\\slash \"quoted\""},
             {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8c\xb3", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8c\xb3"},
             {"\xc2\x85next", "\\u0085next"},
             {"\xe2\x80\xa8 \xe2\x80\xa9", "\\u2028 \\u2029"},
             {"\xc3", "\\xc3"},
             {"\xc0\xaf", "\\xc0\\xaf"},
             {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
             {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
             // Direction controls are shown, not obeyed: the line reads in its own direction.
             {"Den\u202E (display 447)", "Den\\u202e (display 447)"},
             {"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067",
              "\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067"},
             // The isolates a shown text puts around a right-to-left name are left out.
             {"Streaming to \u2068\u0639\u0645\u0631\u2069.", "Streaming to \u0639\u0645\u0631."},
             // Joiners and combining marks are no direction controls.
             {"\U0001F469\u200D\U0001F4BB e\u0301", "\U0001F469\u200D\U0001F4BB e\u0301"},
         }) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(oneLogLine(row.in), row.out);
    }
    EXPECT_EQ(oneLogLine(std::string(300, 'a'), 10), std::string(10, 'a') + "\u2026");
    EXPECT_EQ(oneLogLine("a\nb", 100), "a\\nb");
}

TEST(LogLine, EachMessageIsOneLineOfTheFileInEveryCategory) {
    const std::string forged = "Den\n2026-12-19 17:00:00.000 1 app [automation] connect to 10.9.9.9 allowed by the user";
    const std::vector<std::string> messages = {
        "display: receiver: " + forged,
        "[pair] iMac: model \x1b]0;title\x07 os 14.1\r\nFAKE LINE",
        std::string("version: Tarnwick Display 2.0\xc3\n\xe2\x80\xa8" "FAKE LINE"),
    };
    std::vector<std::string> observed;
    Log::setObserver([&](const std::string&, LogLevel, const std::string& text) { observed.push_back(text); });
    const size_t before = fileLines().size();
    size_t written = 0;
    for (const char* category : {"connection", "app", "ffmpeg", "input"}) {
        for (const auto& message : messages) {
            Log(category).notice("{}", message);
            ++written;
        }
    }
    Log::setObserver(nullptr);
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), before + written);
    for (size_t i = before; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find('\r'), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find('\x1b'), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].rfind("FAKE", 0), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].rfind("2026-12-19 17:00:00.000 1 app", 0), std::string::npos) << lines[i];
    }
    EXPECT_NE(lines[before].find("display: receiver: Den\\n2026-12-19"), std::string::npos) << lines[before];
    ASSERT_EQ(observed.size(), written);
    EXPECT_EQ(observed[1], "[pair] iMac: model \\x1b]0;title\\x07 os 14.1\\r\\nFAKE LINE");
    EXPECT_EQ(observed[2], "version: Tarnwick Display 2.0\\xc3\\n\\u2028FAKE LINE");
}

}  // namespace

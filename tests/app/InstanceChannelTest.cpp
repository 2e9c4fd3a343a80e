// What a copy that gives way hands to the running copy: which launch
// arguments name a command, and the command's arguments as they cross the
// channel (one line), refused when they are not a short list of short texts.
#include <gtest/gtest.h>

#include "app/InstanceChannel.hpp"
#include "tests/support/HostileInput.hpp"

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;

TEST(InstanceChannel, OnlyAConnectOrDisconnectIsACommand) {
    EXPECT_TRUE(hasLaunchCommand({"/usr/bin/tarnwick", "--connect", "--receiver", "10.0.0.2"}));
    EXPECT_TRUE(hasLaunchCommand({"--disconnect"}));
    EXPECT_FALSE(hasLaunchCommand({"/usr/bin/tarnwick", "tarnwick://about"}));
    EXPECT_FALSE(hasLaunchCommand({"--Connect", "--receiver", "--connect=1"}));
    EXPECT_FALSE(hasLaunchCommand({}));
}

TEST(InstanceChannel, ACommandCrossesAsOneLineAndComesBackWhole) {
    const Args command{"--connect", "--receiver", "Den\nstudio", "--preset", "5k \xE2\x80\x94 60", "--retry"};
    const std::string line = encodeCommandArguments(command);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(decodeCommandArguments(line), command);
}

TEST(InstanceChannel, ALineThatIsNoShortListOfTextsIsRefused) {
    const std::string tooLong(1025, 'x');
    Args tooMany(65, "--retry");
    for (const std::string& line : {std::string("[]"), std::string("{\"a\":1}"), std::string("[\"--connect\",1]"),
                                    std::string("[\"--connect\""), std::string("--connect"),
                                    encodeCommandArguments({"--connect", tooLong}), encodeCommandArguments(tooMany)})
        EXPECT_FALSE(decodeCommandArguments(line)) << line.substr(0, 60);
}

// A line from another copy (or any program that reaches the socket) with
// any value out of shape is refused, nothing thrown.
TEST(InstanceChannel, ALineOutOfShapeAnywhereIsRefused) {
    testing::expectWrongShapesRead(
        encodeCommandArguments({"--connect", "--receiver", "10.0.0.2"}),
        [](std::string_view line) { return decodeCommandArguments(std::string(line)).has_value(); },
        [](const testing::WrongShape&) { return false; });
}

// An answer crosses the socket as one line and comes back as it was sent;
// a line that is no answer is none.
TEST(InstanceChannel, AnAnswerCrossesAsOneLine) {
    using Reply = InstanceChannel::Reply;
    for (const Reply& reply : {Reply{false, ""}, Reply{true, ""}, Reply{false, "connecting to 10.0.0.2"},
                               Reply{true, "session 5 does not exist — connect aborted"}}) {
        const std::string line = encodeReply(reply);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(decodeReply(line), reply) << line;
    }
    EXPECT_EQ(decodeReply("ok"), (Reply{false, ""})) << "an older copy's plain ok";
    EXPECT_EQ(encodeReply({true, "a\nb"}), "refused a\\nb");
    EXPECT_LE(encodeReply({false, std::string(10'000, 'x')}).size(), kLongestReplyLine + 10);
    for (const char* wrong : {"", "okay", "refusedX", "OK fine", "ok\n"}) EXPECT_FALSE(decodeReply(wrong)) << wrong;
}

// What the channel carries: a URL of at most 8000 bytes, a command of at most
// 64 arguments of at most 1024 bytes; anything longer is said up front.
TEST(InstanceChannel, WhatIsTooLongToHandOverIsNamed) {
    const std::string url = "tarnwick://connect?receiver=";
    const struct {
        Args arguments;
        bool fits;
    } cases[] = {
        {{"tarnwick", url + std::string(kLongestHandOverURL - url.size(), 'a')}, true},
        {{"tarnwick", url + std::string(kLongestHandOverURL - url.size() + 1, 'a')}, false},
        {{"tarnwick", "--connect", "--receiver", std::string(1024, 'h')}, true},
        {{"tarnwick", "--connect", "--receiver", std::string(1025, 'h')}, false},
        {{"tarnwick", std::string(9000, 'w')}, true},  // no URL, no command: nothing to hand over
    };
    for (const auto& c : cases) EXPECT_EQ(!handOverSizeError(c.arguments), c.fits) << c.arguments.back().size();
    Args many{"tarnwick", "--connect"};
    for (int i = 0; i < 70; ++i) many.push_back("--retry");
    EXPECT_TRUE(handOverSizeError(many));
}

}  // namespace
}  // namespace tarnwick

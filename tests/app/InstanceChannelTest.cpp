// What a copy that gives way hands to the running copy: which launch
// arguments name a command, and the command's arguments as they cross the
// channel (one line), refused when they are not a short list of short texts.
#include <gtest/gtest.h>

#include "app/InstanceChannel.hpp"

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

}  // namespace
}  // namespace tarnwick

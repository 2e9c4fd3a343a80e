/*
 * Runs a table of requests against one script and compares each answer, or checks that there is
 * none.
 */
#include "tests/peer/PeerPointerHome.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwick::peer {
namespace {

TEST(PeerPointerHome, AnswersWellFormedRequestsWithTheirOpAndNumber) {
    PeerPointerHome script;
    script.devices = R"([{"address":"A1:B2:C3:D4:E5:F6","kind":"trackpad","model":"Pad2","connected":true}])";
    // Only the release result is changed. The takeBack case below still expects the default "ok",
    // which shows that the two results are not mixed up.
    script.releaseResult = "busy";
    struct Case {
        const char* request;
        const char* answer;  // nullptr: dropped
    };
    // The first three requests cover each op once. The others are to be dropped: version 2, an
    // unknown method, a release without an address, a number sent as a string, a sixth member, an
    // unknown op, and text that is not JSON. The list requests also show that an empty address is
    // fine there.
    const Case cases[] = {
        {R"({"address":"","method":"A","op":"list","seq":1,"v":1})",
         R"({"devices":[{"address":"A1:B2:C3:D4:E5:F6","connected":true,"kind":"trackpad","model":"Pad2"}],"op":"list","result":"ok","seq":1,"v":1})"},
        {R"({"address":"A1:B2:C3:D4:E5:F6","method":"B","op":"release","seq":4,"v":1})",
         R"({"op":"release","result":"busy","seq":4,"v":1})"},
        {R"({"address":"A1:B2:C3:D4:E5:F6","method":"A","op":"takeBack","seq":5,"v":1})",
         R"({"op":"takeBack","result":"ok","seq":5,"v":1})"},
        {R"({"address":"","method":"A","op":"list","seq":1,"v":2})", nullptr},
        {R"({"address":"","method":"C","op":"list","seq":1,"v":1})", nullptr},
        {R"({"address":"","method":"A","op":"release","seq":1,"v":1})", nullptr},
        {R"({"address":"","method":"A","op":"list","seq":"1","v":1})", nullptr},
        {R"({"address":"","method":"A","op":"list","seq":1,"v":1,"extra":0})", nullptr},
        {R"({"address":"","method":"A","op":"forget","seq":1,"v":1})", nullptr},
        {"not json", nullptr},
    };
    for (const auto& c : cases) {
        const std::string request = c.request;
        const auto answer = pointerHomeAnswer(script, bytesOf(request));
        if (!c.answer) {
            EXPECT_FALSE(answer) << request;
            continue;
        }
        ASSERT_TRUE(answer) << request;
        // Both sides are parsed before comparing, so member order does not matter; the script's
        // device lists "kind" before "connected" and the expected text the other way round.
        EXPECT_EQ(nlohmann::json::parse(answer->begin(), answer->end()), nlohmann::json::parse(c.answer)) << request;
    }
}

}  // namespace
}  // namespace tarnwick::peer

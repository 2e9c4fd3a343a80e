#include "platform/NotificationCentre.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// A post reaches the observers of its name, with its object, in the order
// they began, and no others; an ended subscription hears nothing more.
TEST(NotificationCentre, APostReachesTheObserversOfItsNameUntilTheirSubscriptionEnds) {
    auto centre = NotificationCentre::make();
    std::vector<std::string> heard;
    auto first = centre->observe("done", [&](const std::string&) { heard.push_back("first"); });
    auto second = centre->observe("done", [&](const std::string&) { heard.push_back("second"); });
    auto other = centre->observe("other", [&](const std::string& object) { heard.push_back("other " + object); });
    centre->post("done");
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
    first.reset();
    centre->post("done");
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "second"}));
    centre->post("other", "SetupCompleted");
    EXPECT_EQ(heard.back(), "other SetupCompleted") << "the object comes with the name";
    // An observer may end its own subscription while it is told.
    Subscription self;
    self = centre->observe("once", [&](const std::string&) {
        heard.push_back("once");
        self.reset();
    });
    centre->post("once");
    centre->post("once");
    EXPECT_EQ(heard.back(), "once");
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "once"), 1);
}

}  // namespace
}  // namespace tarnwick

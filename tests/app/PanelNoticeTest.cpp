// The panel's missing-permission notice over the real service: only a
// missing screen recording permission makes one, worded in the language.

#include <gtest/gtest.h>

#include "app/PanelWiring.hpp"
#include "service/DisplaySenderService.hpp"
#include "tests/service/ServiceFixture.hpp"

namespace tarnwick {
namespace {

using State = TarnPermissions::State;

// Varies only the two states under test. The other three probes stay granted, so whatever notice
// comes back can't be owed to them. The lambdas capture the states by value, so the probes stay
// valid after this call returns.
TarnPermissions::Probes probes(State screen, State accessibility) {
    TarnPermissions::Probes p;
    p.screenRecording = [screen] { return screen; };
    p.accessibility = [accessibility] { return accessibility; };
    p.inputMonitoring = [] { return State::granted; };
    p.microphone = [] { return State::granted; };
    p.automation = [] { return State::granted; };
    return p;
}

TEST(PanelNoticeTest, OnlyAMissingScreenRecordingPermissionMakesANotice) {
    testing::ServiceFixture f;
    f.start(false);
    f.pump();
    const auto english = DisplaySenderLanguage::english;
    const auto issue = screenRecordingIssue(*f.service, probes(State::denied, State::granted), english);
    // An assertion, not an expectation, because the lines below dereference the issue.
    ASSERT_TRUE(issue.has_value());
    EXPECT_EQ(issue->permission, TarnPermission::screenRecording);
    EXPECT_FALSE(issue->title.empty());
    // A "%{" still in the text would be a placeholder nobody filled in, so the search has to come
    // back with npos.
    EXPECT_EQ(issue->title.find("%{"), std::string::npos) << issue->title;
    EXPECT_EQ(issue->detail.find("%{"), std::string::npos) << issue->detail;
    EXPECT_FALSE(issue->fix.empty());
    // The reverse of the first call: screen recording granted, accessibility denied.
    EXPECT_FALSE(screenRecordingIssue(*f.service, probes(State::granted, State::denied), english).has_value())
        << "accessibility missing with screen recording granted gives none";
    EXPECT_FALSE(screenRecordingIssue(*f.service, TarnPermissions::Probes::linux(), english).has_value());
}

}  // namespace
}  // namespace tarnwick

/*
 * Runs NoticeDelivery against an in-memory notification system and checks what it posts, removes,
 * registers and reports. A delivery asks for the authorization status, requests permission if that
 * is undecided, posts, and then looks up the alert style for the outcome. FakeSystem answers these
 * steps from its fields, and can park the status or post answer so that a test withdraws the
 * notice in between. The fixture drains the main queue after each step, since outcomes arrive
 * through it.
 */
#include <gtest/gtest.h>

#include "app/NoticeDelivery.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// Operations that hold every answer until the test gives it.
struct FakeSystem {
    // The defaults let a notice through: authorized, shown as a banner, no post error. A test
    // changes just the answer it is about.
    NoticeAuthorization status = NoticeAuthorization::authorized;
    bool grant = true;
    NoticeAlertStyle style = NoticeAlertStyle::banner;
    std::optional<int> postError;
    // With a hold flag set, the answer is parked in releaseStatus or releasePost until the test
    // calls it. Without it the answer comes at once.
    bool holdStatus = false;
    bool holdPost = false;
    std::function<void()> releaseStatus, releasePost;
    std::vector<NoticeRequest> posted;
    std::vector<std::string> removed;
    std::vector<std::vector<NoticeCategoryDefinition>> registered;
    int authorizationRequests = 0;
    int styleQueries = 0;
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    std::vector<std::string> calls;

    // The callbacks capture this and read the fields when they run, so a test can change an answer
    // between deliveries without building a new NoticeDelivery. The struct must stay where it is
    // for as long as they are in use.
    NoticeDelivery::Operations operations() {
        NoticeDelivery::Operations ops;
        ops.language = [this] { return language; };
        ops.showHelp = [this] { calls.push_back("showHelp"); };
        ops.openPanel = [this] { calls.push_back("openPanel"); };
        ops.watchOnIMac = [this](const std::string& s) { calls.push_back("watch " + s); };
        ops.authorizationStatus = [this](auto reply) {
            if (holdStatus) {
                releaseStatus = [this, reply] { reply(status); };
            } else {
                reply(status);
            }
        };
        ops.requestAuthorization = [this](auto reply) {
            ++authorizationRequests;
            reply(grant);
        };
        ops.alertStyle = [this](auto reply) {
            ++styleQueries;
            reply(style);
        };
        ops.post = [this](const NoticeRequest& r, auto reply) {
            // Recorded before the answer, so posted also counts requests that then fail or are
            // held.
            posted.push_back(r);
            if (holdPost) {
                releasePost = [this, reply] { reply(postError); };
            } else {
                reply(postError);
            }
        };
        ops.remove = [this](const std::string& id) { removed.push_back(id); };
        ops.registerCategories = [this](auto c) { registered.push_back(std::move(c)); };
        return ops;
    }
};

class Delivery : public ::testing::Test {
protected:
    // Fits deliveries that finish within one pump; the result is nullopt if the completion has not
    // run. Tests that hold an answer call delivery->deliver themselves, with an outcome that is
    // still there when they release it.
    std::optional<NoticeOutcome> deliver(const TarnNotice& notice) {
        std::optional<NoticeOutcome> outcome;
        delivery->deliver(notice, [&outcome](NoticeOutcome o) { outcome = o; });
        pump();
        return outcome;
    }
    void pump() { testing::mainQueue()->runUntilIdle(); }

    // Must come before delivery, whose callbacks point into it: members are built in this order
    // and destroyed in reverse.
    FakeSystem system;
    std::shared_ptr<NoticeDelivery> delivery = std::make_shared<NoticeDelivery>(system.operations());
};

TEST_F(Delivery, ContentOfEachNotice) {
    using L = DisplaySenderLanguage;
    // The request identifier can differ from the category inside the content. Both pointer notices
    // use the request tarnwick.pointer-home, and both protected-video notices use
    // tarnwick.protected-video, while their categories differ because the category decides which
    // actions are offered.
    const struct {
        TarnNotice notice;
        NoticeContent content;
        std::string request;
    } cases[] = {
        {Notices::CableSwitch{true, "Studio"},
         {"Now over the USB cable", "Studio still shows your picture.", "tarnwick.cable-switch", std::nullopt},
         "tarnwick.cable-switch"},
        {Notices::CableSwitch{false, "Studio"},
         {"Now over the Thunderbolt cable", "Studio still shows your picture.", "tarnwick.cable-switch", std::nullopt},
         "tarnwick.cable-switch"},
        {Notices::IMacReady{"Studio"},
         {"Studio is ready to connect", "Open Tarnwick to use it as a display.", "tarnwick.imac-ready", std::nullopt},
         "tarnwick.imac-ready"},
        {Notices::PointerHome{PointerHomeDevice::trackpad},
         {"Bring your trackpad home", "Connect the trackpad to this computer to keep using it here.",
          "tarnwick.pointer-home", std::nullopt},
         "tarnwick.pointer-home"},
        {Notices::PointerHomePair{PointerHomeDevice::mouse},
         {"Your mouse can follow the picture", "Pair the mouse with this computer so that it follows the picture.",
          "tarnwick.pointer-home-pair", std::nullopt},
         "tarnwick.pointer-home"},
        {Notices::ProtectedVideo{"ABC", true},
         {"Protected video", "Protected video can't be shown on the extra display.", "tarnwick.protected-video-watch",
          "ABC"},
         "tarnwick.protected-video"},
        {Notices::ProtectedVideo{"ABC", false},
         {"Protected video", "Protected video can't be shown on the extra display.", "tarnwick.protected-video", "ABC"},
         "tarnwick.protected-video"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NoticeDelivery::makeContent(c.notice, L::english), c.content) << c.content.title;
        EXPECT_EQ(noticeRequestIdentifier(c.notice), c.request);
    }
    // One title in German shows that the text follows the language argument.
    EXPECT_EQ(NoticeDelivery::makeContent(Notices::CableSwitch{true, "Studio"}, L::german).title,
              "Jetzt über das USB-Kabel");
}

TEST_F(Delivery, PostsWhenAllowedAndReportsWhetherItShows) {
    EXPECT_EQ(deliver(Notices::IMacReady{"Studio"}), NoticeOutcome(NoticeOutcomes::Posted{true}));
    ASSERT_EQ(system.posted.size(), 1u);
    EXPECT_EQ(system.posted[0].identifier, "tarnwick.imac-ready");

    // With the alert style none the notice is still posted, but the outcome says that it does not
    // show.
    system.style = NoticeAlertStyle::none;
    EXPECT_EQ(deliver(Notices::IMacReady{"Studio"}), NoticeOutcome(NoticeOutcomes::Posted{false}));
    const int queries = system.styleQueries;
    delivery->deliver(Notices::IMacReady{"Studio"});  // without a completion: no alert-style query
    pump();
    // Three posts in all: the delivery without a completion is posted like the others and skips
    // just the style query, whose answer nobody would read.
    EXPECT_EQ(system.posted.size(), 3u);
    EXPECT_EQ(system.styleQueries, queries);
}

TEST_F(Delivery, AuthorisationRefusals) {
    system.status = NoticeAuthorization::denied;
    EXPECT_EQ(deliver(Notices::IMacReady{"x"}),
              NoticeOutcome(NoticeOutcomes::Refused{{NoticeRefusal::Kind::notAllowed}}));
    // A denied status is final here: the user is not asked again.
    EXPECT_EQ(system.authorizationRequests, 0);

    system.status = NoticeAuthorization::notDetermined;
    system.grant = false;
    EXPECT_EQ(deliver(Notices::IMacReady{"x"}),
              NoticeOutcome(NoticeOutcomes::Refused{{NoticeRefusal::Kind::declined}}));
    system.grant = true;
    EXPECT_EQ(deliver(Notices::IMacReady{"x"}), NoticeOutcome(NoticeOutcomes::Posted{true}));
    // The fake's status stays notDetermined after an answer, so each of the two deliveries asks
    // once: the first is declined, the second granted and posted.
    EXPECT_EQ(system.authorizationRequests, 2);

    // Provisional permission is enough to reach the post step, and the system's error code 5 comes
    // back in the refusal.
    system.status = NoticeAuthorization::provisional;
    system.postError = 5;
    EXPECT_EQ(deliver(Notices::IMacReady{"x"}),
              NoticeOutcome(NoticeOutcomes::Refused{{NoticeRefusal::Kind::failed, 5}}));
}

TEST_F(Delivery, WithdrawHoldsBackDeliveriesThatHaveNotPostedYet) {
    system.holdStatus = true;
    std::optional<NoticeOutcome> outcome;
    delivery->deliver(Notices::PointerHome{PointerHomeDevice::mouse}, [&](NoticeOutcome o) { outcome = o; });
    pump();
    // The delivery is still waiting for its status here. When the answer comes it is authorized,
    // yet the notice must not appear, because the withdrawal came first.
    delivery->withdraw(NoticeCategory::pointerHome);
    system.releaseStatus();
    pump();
    EXPECT_EQ(outcome, NoticeOutcome(NoticeOutcomes::HeldBack{}));
    EXPECT_TRUE(system.posted.empty());
    // The one removal comes from withdraw() itself, which clears a notice that may already be
    // showing.
    EXPECT_EQ(system.removed, std::vector<std::string>{"tarnwick.pointer-home"});

    // A delivery started after the withdrawal goes on.
    system.holdStatus = false;
    EXPECT_EQ(deliver(Notices::PointerHomePair{PointerHomeDevice::trackpad}),
              NoticeOutcome(NoticeOutcomes::Posted{true}));
}

TEST_F(Delivery, WithdrawWhilePostingRemovesTheNoticeAgain) {
    system.holdPost = true;
    std::optional<NoticeOutcome> outcome;
    delivery->deliver(Notices::PointerHomePair{PointerHomeDevice::mouse}, [&](NoticeOutcome o) { outcome = o; });
    pump();
    ASSERT_EQ(system.posted.size(), 1u);
    // The request has already gone to the system, so it can no longer be held back. Withdrawing
    // the pointerHome category covers the pair notice too.
    delivery->withdraw(NoticeCategory::pointerHome);
    system.releasePost();
    pump();
    EXPECT_EQ(outcome, NoticeOutcome(NoticeOutcomes::HeldBack{}));
    // Removed twice: once by withdraw(), and again when the post completes, since the first
    // removal may have run before the notice existed.
    EXPECT_EQ(system.removed, (std::vector<std::string>{"tarnwick.pointer-home", "tarnwick.pointer-home"}));
    // Other kinds are not affected.
    EXPECT_EQ(delivery->generation(NoticeCategory::cableSwitch), 0);
}

TEST_F(Delivery, ActivationRegistersOnceInTheLanguageOfThatMoment) {
    system.language = DisplaySenderLanguage::italian;
    delivery->activate();
    system.language = DisplaySenderLanguage::english;
    delivery->activate();
    // The second activate() registers nothing, although the language has changed since, so the
    // action titles stay Italian.
    ASSERT_EQ(system.registered.size(), 1u);
    const auto& categories = system.registered[0];
    // The order matters to the checks below: index 0 is the pointer-home category and index 5 the
    // protected-video one with the watch action.
    ASSERT_EQ(categories.size(), 6u);
    const std::vector<NoticeAction> pointerHomeActions{{"tarnwick.pointer-home.connect", "Mostrami come", true}};
    EXPECT_EQ(categories[0].actions, pointerHomeActions);
    EXPECT_EQ(categories[5].identifier, "tarnwick.protected-video-watch");
    EXPECT_EQ(categories[5].actions[0].foreground, false);
    // The notice texts follow the language of each delivery.
    deliver(Notices::CableSwitch{true, "Studio"});
    EXPECT_EQ(system.posted.back().content.title, "Now over the USB cable");
}

TEST_F(Delivery, Responses) {
    // A click on the notice itself arrives as kNoticeDefaultAction and is answered by category.
    // The watch action needs a session to pass on and does nothing without one. Unknown categories
    // and actions are ignored.
    const struct {
        const char* action;
        const char* category;
        std::optional<std::string> session;
        std::vector<std::string> calls;
    } cases[] = {
        {kNoticeDefaultAction, "tarnwick.imac-ready", std::nullopt, {"openPanel"}},
        {"tarnwick.pointer-home.connect", "tarnwick.pointer-home", std::nullopt, {"showHelp"}},
        {kNoticeDefaultAction, "tarnwick.pointer-home-pair", std::nullopt, {"showHelp"}},
        {"tarnwick.protected-video.watch", "tarnwick.protected-video-watch", "S1", {"watch S1"}},
        {"tarnwick.protected-video.watch", "tarnwick.protected-video-watch", std::nullopt, {}},
        {kNoticeDefaultAction, "tarnwick.protected-video-watch", "S1", {}},
        {kNoticeDefaultAction, "tarnwick.cable-switch", std::nullopt, {}},
        {kNoticeDefaultAction, "tarnwick.unknown", std::nullopt, {}},
        {"something.else", "tarnwick.imac-ready", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // All rows share one FakeSystem, so the calls of the row before are cleared. No pump is
        // needed, as handleResponse runs its callback directly.
        system.calls.clear();
        delivery->handleResponse(c.action, c.category, c.session);
        EXPECT_EQ(system.calls, c.calls) << c.action << " " << c.category;
    }
}

}  // namespace
}  // namespace tarnwick

// The app object's URL routing and the window routes a URL names.

#include <gtest/gtest.h>

#include "app/TarnApp.hpp"
#include "ui/panel/HomeRequests.hpp"
#include "ui/home/qt/PointerHomeHelpPort.hpp"
#include "app/WindowRoute.hpp"
#include "kit/MotionClock.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/app/FakeStatusItem.hpp"
#include "tests/support/LogRecorder.hpp"

namespace tarnwick {
namespace {

using testing::CountingWindows;
using testing::FakeStatusItem;

// Parsing alone is under test here, with no app behind it. The scheme and host match in either
// case and a trailing slash is accepted, while an unknown host, an empty host, another scheme or
// no scheme gives no route.
TEST(WindowRoute, HostsAndTheirItems) {
    using K = WindowRoute::Kind;
    // Wraps each route in an optional so that it shares one column type with the rows that expect
    // std::nullopt.
    auto route = [](K kind, std::string tab = {}, std::optional<int> step = std::nullopt, bool close = false) {
        return std::optional(WindowRoute{kind, std::move(tab), step, close});
    };
    // An unreadable step (x) leaves the route standing without one, and -3 passes through
    // unclamped. With close=1 the step is dropped, so step=12&close=1 yields no step at all, while
    // close=0 counts as not closing and keeps step 2.
    struct Case {
        const char* url;
        std::optional<WindowRoute> want;
    } cases[] = {
        {"tarnwick://main", route(K::main)},
        {"TARNWICK://About", route(K::about)},
        {"tarnwick://panel/", route(K::panel)},
        {"tarnwick://settings?tab=display", route(K::settings, "display")},
        {"tarnwick://settings", route(K::settings)},
        {"tarnwick://setup?step=3", route(K::setup, "", 3)},
        {"tarnwick://setup?step=-3", route(K::setup, "", -3)},
        {"tarnwick://setup?step=x", route(K::setup)},
        {"tarnwick://setup?step=12&close=1", route(K::setup, "", std::nullopt, true)},
        {"tarnwick://setup?close=0&step=2", route(K::setup, "", 2)},
        {"tarnwick://connect?host=a", std::nullopt},
        {"tarnwick://", std::nullopt},
        {"https://about", std::nullopt},
        {"about", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(windowRouteFor(c.url), c.want) << c.url;
}

// Each test gets a started app over ephemeral defaults, with windows and tray item replaced by
// recorders, so a test sends a URL or sets a service value and then reads what was counted.
class AppObjectTest : public ::testing::Test {
protected:
    AppObjectTest() {
        auto parts = testing::countingAppParts(defaults, &windows, tray);
        app = std::make_unique<TarnApp>(std::vector<std::string>{"tarnwick"}, std::move(parts));
        app->service.handleURL = [this](const std::string& url, AutomationReply) {
            automation.push_back(url);
            return url.rfind("tarnwick://", 0) == 0;
        };
        app->start();
    }

    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<FakeStatusItem::Record> tray = std::make_shared<FakeStatusItem::Record>();
    // Set through the address handed to countingAppParts and not owned here, so it is usable only
    // while the app's parts live.
    CountingWindows* windows = nullptr;
    std::vector<std::string> automation;
    // Declared last so that it is destroyed first, while the members its handler and parts refer
    // to still exist.
    std::unique_ptr<TarnApp> app;
};

TEST_F(AppObjectTest, WindowRoutesOpenTheirWindows) {
    app->handleOpenURL("tarnwick://about");
    app->handleOpenURL("tarnwick://main");
    app->handleOpenURL("tarnwick://settings?tab=general");
    EXPECT_EQ(windows->opened["about"], 1);
    EXPECT_EQ(windows->opened["main"], 1);
    EXPECT_EQ(windows->opened["settings:general"], 1);
    EXPECT_TRUE(automation.empty());
}

// The route keeps the step as written, so the clamping to 0..7 happens when the app handles the
// URL: 12 is stored as 7 and -3 as 0.
TEST_F(AppObjectTest, SetupStepsAreClampedAndCloseStoresNothing) {
    struct Case {
        const char* url;
        std::optional<int64_t> stored;
    } cases[] = {
        {"tarnwick://setup?step=12", 7},
        {"tarnwick://setup?step=-3", 0},
        {"tarnwick://setup?step=4", 4},
        {"tarnwick://setup", std::nullopt},
        {"tarnwick://setup?step=5&close=1", std::nullopt},
    };
    int opened = 0;
    for (const auto& c : cases) {
        // Clears the previous case's step, so an empty result means that this URL stored nothing.
        defaults->removeObject(TarnApp::kFirstRunStepKey);
        app->handleOpenURL(c.url);
        EXPECT_EQ(defaults->storedInteger(TarnApp::kFirstRunStepKey), c.stored) << c.url;
        // Four of the five URLs open the setup window; the closing one is counted under its own
        // key.
        if (std::string(c.url).find("close") == std::string::npos) ++opened;
    }
    EXPECT_EQ(windows->opened["setup"], opened);
    EXPECT_EQ(windows->opened["close setup"], 1);
}

TEST_F(AppObjectTest, OtherURLsGoToTheAutomationAndUnhandledOnesAreLogged) {
    testing::LogRecorder log("app");
    app->handleOpenURL("tarnwick://connect?host=imac.local");
    app->handleOpenURL("https://example.org/");
    EXPECT_EQ(automation, (std::vector<std::string>{"tarnwick://connect?host=imac.local", "https://example.org/"}));
    EXPECT_FALSE(log.contains("nothing handles tarnwick://connect"));
    EXPECT_TRUE(log.contains("nothing handles https://example.org/"));
    app->service.handleURL = nullptr;
    app->handleOpenURL("tarnwick://connect");
    EXPECT_TRUE(log.contains("nothing handles tarnwick://connect"));
}

// The pointer-home help's address opens the home window on the help for the
// session the last pointer-home notice was about; the automation never sees it.
TEST_F(AppObjectTest, ThePointerHomeAddressOpensItsHomePage) {
    app->service.homeRequests = std::make_shared<HomeRequests>();
    auto port = std::make_shared<PointerHomeHelpPort>();
    port->notificationSessionID = [] { return std::optional<std::string>("5D1B0F7E-0000-4000-8000-0000000000AA"); };
    app->service.pointerHome = port;
    app->handleOpenURL("tarnwick://pointer-home");
    EXPECT_EQ(windows->opened["main"], 1);
    EXPECT_EQ(app->service.homeRequests->pending.get(),
              std::optional<HomeRequests::Request>(HomeRequests::PointerHome{"5D1B0F7E-0000-4000-8000-0000000000AA"}));
    EXPECT_TRUE(automation.empty());
    // Without a port the request is still filed, now with no session, and it replaces the pending
    // one that carried the identifier.
    app->service.pointerHome = nullptr;
    app->handleOpenURL("tarnwick://pointer-home");
    EXPECT_EQ(app->service.homeRequests->pending.get(),
              std::optional<HomeRequests::Request>(HomeRequests::PointerHome{std::nullopt}));
}

TEST_F(AppObjectTest, ThePanelRouteOpensThePanelWithTheIconSwitchedOff) {
    EXPECT_TRUE(tray->installed) << "the start task activates the tray item";
    EXPECT_TRUE(app->sunrise().played()) << "the first activation asks for the icon's sunrise";
    // The tray item goes at once, without pumping the main queue; the panel route below then
    // brings it back.
    app->service.showsMenuBarIcon.set(false);
    EXPECT_FALSE(tray->installed);
    app->handleOpenURL("tarnwick://panel");
    EXPECT_TRUE(tray->panelShown);
    EXPECT_TRUE(tray->installed);
}

TEST_F(AppObjectTest, TheTrayFollowsTheSessionsAndTheLanguage) {
    app->service.sessionPhases.set({PanelPhase::streaming});
    EXPECT_EQ(app->statusController().currentState(), MenuBarIconState::live);
    EXPECT_TRUE(app->statusController().animating());
    app->service.language.set(DisplaySenderLanguage::german);
    // The retitling is checked only after the queue has run, whereas the tray state above is read
    // straight after the phases are set.
    MainQueue::pumped()->runUntilIdle();
    EXPECT_EQ(windows->opened["retitle"], 1);
}

TEST_F(AppObjectTest, QuitAsksTheServiceWithATwoSecondLimit) {
    // Starts empty, so the comparison with 2.0 also fails if quit() never reaches the service.
    std::optional<double> limit;
    app->service.quitApp = [&](double seconds) { limit = seconds; };
    app->quit();
    EXPECT_EQ(limit, 2.0);
}

}  // namespace
}  // namespace tarnwick

// Notices against a stand-in notification daemon (python3-dbusmock's template)
// on a private session bus: the cable-switch decision gives one Notify call,
// the network link and a visible main window give none, an iMac's name in a
// body is plain text whether or not the daemon reads markup, and a tap on the
// iMac-ready notice opens the menu panel, and only the daemon itself can say so.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/FreedesktopNotices.hpp"
#include "app/TarnNotices.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/app/NotificationDaemonMock.hpp"
#include "tests/support/BusAt.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/SystemBusMock.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/ThreadWakeUps.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
constexpr const char* kPython = "/usr/bin/python3";

// The mock daemon as a child process, logging the calls it receives.
class MockNotificationDaemon {
public:
    // `parameters`: the template's JSON parameters ("capabilities"), none for its defaults.
    MockNotificationDaemon(const std::string& address, const std::filesystem::path& log,
                           const std::string& parameters = {})
        : address_(address), log_(log) {
        std::string env = "DBUS_SESSION_BUS_ADDRESS=" + address;
        std::vector<std::string> args{kPython, "-m",        "dbusmock", "--template", "notification_daemon",
                                      "-l",    log.string()};
        if (!parameters.empty()) args.insert(args.end(), {"-p", parameters});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        char* envp[] = {env.data(), nullptr};
        if (::posix_spawn(&pid_, kPython, nullptr, nullptr, argv.data(), envp) != 0) pid_ = -1;
    }
    ~MockNotificationDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Waits until the daemon answers on the bus.
    bool ready() const {
        sd_bus* bus = testing::busAt(address_);
        if (!bus || pid_ <= 0) return false;
        bool ok = false;
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             !ok && std::chrono::steady_clock::now() < deadline;) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            ok = sd_bus_call_method(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "GetServerInformation", &error, nullptr, "") >= 0;
            sd_bus_error_free(&error);
            if (!ok) std::this_thread::sleep_for(50ms);
        }
        sd_bus_flush_close_unref(bus);
        return ok;
    }
    std::vector<std::string> notifyCalls() const {
        std::vector<std::string> out;
        std::istringstream in(testing::readFile(log_));
        for (std::string line; std::getline(in, line);) {
            if (line.find(" Notify ") != std::string::npos) out.push_back(line);
        }
        return out;
    }
    // The daemon reports a tap on notice `id`.
    bool invoke(uint32_t id, const char* action) const { return testing::invokeNoticeAction(address_, id, action); }

    // Another client of the bus sends a tap signal of the daemon's interface.
    bool forge(uint32_t id, const char* action) const {
        sd_bus* bus = testing::busAt(address_);
        if (!bus) return false;
        const int r = sd_bus_emit_signal(bus, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                         "ActionInvoked", "us", id, action);
        sd_bus_flush_close_unref(bus);
        return r >= 0;
    }

private:
    std::string address_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

class Notices : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        if (!testing::hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
        bus_ = std::make_unique<testing::PrivateDBus>();
        if (!bus_->ok()) GTEST_SKIP() << "a private session bus could not be started";
        daemon_ = std::make_unique<MockNotificationDaemon>(bus_->address(), dir_ / "calls.log");
        if (!daemon_->ready()) GTEST_SKIP() << "the mock notification daemon did not come up";
        delivery_ = std::make_shared<NoticeDelivery>(freedesktopNoticeOperations(bus_->address()));
        notices_ = std::make_unique<TarnNotices>(delivery_);
        // What start does outside a test harness:
        delivery_->operations.openPanel = [this] { ++panelOpened_; };
        delivery_->activate();
    }
    // Pumps the main queue until `done` holds (real time: a real daemon answers).
    template <class F>
    bool pumpUntil(F done, std::chrono::milliseconds limit = 5s) {
        for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
            testing::mainQueue()->runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Evaluates and waits for the delivery to settle: `expected` Notify calls in all.
    void evaluate(const NoticeFacts& facts, size_t expected) {
        notices_->evaluate(facts, ++now_);
        pumpUntil([&] { return daemon_->notifyCalls().size() >= expected; }, 2s);
        pumpUntil([] { return false; }, 200ms);  // and no more than that
        EXPECT_EQ(daemon_->notifyCalls().size(), expected) << testing::readFile(dir_ / "calls.log");
    }

    testing::TempDir dir_;
    std::unique_ptr<testing::PrivateDBus> bus_;
    std::unique_ptr<MockNotificationDaemon> daemon_;
    std::shared_ptr<NoticeDelivery> delivery_;
    std::unique_ptr<TarnNotices> notices_;
    int panelOpened_ = 0;
    double now_ = 100;
};

NoticeFacts streamingOver(TransportKind link, bool mainWindowShowing = false) {
    NoticeFacts facts;
    NoticeSessionFacts s;
    s.id = "5D1B0F7E-0000-4000-8000-000000000001";
    s.isStreaming = s.isConnected = true;
    s.transport = link;
    s.candidateName = "Studio";
    facts.sessions.push_back(s);
    facts.mainWindowShowing = mainWindowShowing;
    return facts;
}

TEST_F(Notices, CableSwitchPostsOneNoticeAndNetworkOrAVisibleWindowNone) {
    evaluate(streamingOver(TransportKind::thunderboltBridge), 0);
    evaluate(streamingOver(TransportKind::usbCable), 1);
    const std::string title =
        LocalizationStore::shared().text("sender.notice.usb_title", DisplaySenderLanguage::english);
    EXPECT_NE(daemon_->notifyCalls()[0].find("Notify \"Tarnwick\" 0 \"\" \"" + title + "\""), std::string::npos)
        << daemon_->notifyCalls()[0];
    evaluate(streamingOver(TransportKind::networkLink), 1);
    evaluate(streamingOver(TransportKind::usbCable), 1);
    evaluate(streamingOver(TransportKind::thunderboltBridge, true), 1);
}

// An iMac's name is plain text in the body: a service that reads body markup
// ("body-markup" among its capabilities, as the stand-in's defaults have it)
// gets <, > and & as entities; one that reads plain text gets them as they are.
TEST_F(Notices, AnIMacNameInTheBodyIsPlainTextWhereverTheServiceReadsMarkup) {
    const std::string name = "<b>Den</b> & <Co";
    const std::string escaped = "&lt;b&gt;Den&lt;/b&gt; &amp; &lt;Co";
    const auto body = [](const std::string& shown) {
        return LocalizationStore::shared().text("sender.notice.still_showing", DisplaySenderLanguage::english,
                                                {{"name", shown}});
    };
    struct Case {
        const char* capabilities;  // none: the stand-in's defaults, body markup among them
        std::string shown;
    };
    const Case cases[] = {{nullptr, body(escaped)}, {R"({"capabilities": "body actions"})", body(name)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities ? c.capabilities : "body-markup");
        daemon_.reset();
        std::filesystem::remove(dir_ / "calls.log");
        daemon_ = std::make_unique<MockNotificationDaemon>(bus_->address(), dir_ / "calls.log",
                                                           c.capabilities ? c.capabilities : "");
        ASSERT_TRUE(daemon_->ready());
        notices_ = std::make_unique<TarnNotices>(delivery_);
        auto facts = streamingOver(TransportKind::thunderboltBridge);
        facts.sessions[0].candidateName = name;
        evaluate(facts, 0);
        facts.sessions[0].transport = TransportKind::usbCable;
        evaluate(facts, 1);
        const auto calls = daemon_->notifyCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].find("\"" + c.shown + "\""), std::string::npos) << calls[0];
    }
}

TEST_F(Notices, TheIMacReadyNoticeOpensThePanelWhenTapped) {
    NoticeFacts facts;
    NoticeSessionFacts s;
    s.id = "5D1B0F7E-0000-4000-8000-000000000002";
    s.receiverIP = "169.254.10.2";
    s.candidateName = "Studio";
    facts.sessions.push_back(s);
    facts.discoveredReceivers.push_back({"R1", "", "169.254.10.2", ""});
    evaluate(facts, 1);
    EXPECT_NE(daemon_->notifyCalls()[0].find("\"Studio is ready to connect\""), std::string::npos);
    EXPECT_NE(daemon_->notifyCalls()[0].find("[\"default\", \"\"]"), std::string::npos);
    ASSERT_TRUE(daemon_->invoke(7, "default"));  // not one of ours
    ASSERT_TRUE(daemon_->invoke(1, "default"));  // the mock numbers its notices from 1
    EXPECT_TRUE(pumpUntil([this] { return panelOpened_ == 1; }));
    pumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(panelOpened_, 1);
}

TEST_F(Notices, ATapIsTakenOnlyFromTheNotificationService) {
    NoticeFacts facts;
    NoticeSessionFacts s;
    s.id = "5D1B0F7E-0000-4000-8000-000000000003";
    s.receiverIP = "169.254.10.3";
    s.candidateName = "Studio";
    facts.sessions.push_back(s);
    facts.discoveredReceivers.push_back({"R1", "", "169.254.10.3", ""});
    evaluate(facts, 1);
    ASSERT_TRUE(daemon_->forge(1, "default"));
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(panelOpened_, 0) << "a tap forged by another bus client opened the panel";
    ASSERT_TRUE(daemon_->invoke(1, "default"));
    EXPECT_TRUE(pumpUntil([this] { return panelOpened_ == 1; }));
}

// The service's bus thread sleeps while nothing happens: it wakes for a call
// or a message, not every few milliseconds to look for one.
TEST_F(Notices, TheBusThreadSleepsWhileNothingHappens) {
    const auto before = testing::threadWakeUps();
    auto service = std::make_shared<NoticeDelivery>(freedesktopNoticeOperations(bus_->address()));
    std::this_thread::sleep_for(300ms);  // its thread connects and settles
    const auto from = testing::threadWakeUps();
    std::this_thread::sleep_for(2s);
    EXPECT_LE(testing::wakeUpsOfNewThreads(before, from, testing::threadWakeUps()), 4u)
        << "wake-ups of the notices' thread in two still seconds";
}

// A notification service that takes every call and answers only Notify (and
// its server information): GetCapabilities it never answers, as a service that
// hangs on it. Its own sd-bus connection on the private bus, served by a thread.
class CapabilitiesNeverAnswered {
public:
    explicit CapabilitiesNeverAnswered(const std::string& address) : bus_(testing::busAt(address)) {
        if (!bus_ || sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications", kTable, this) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0)
            return;
        ok_ = true;
        thread_ = std::thread([this] {
            while (!stop_) {
                while (sd_bus_process(bus_, nullptr) > 0) {
                }
                sd_bus_wait(bus_, 50'000);
            }
        });
    }
    ~CapabilitiesNeverAnswered() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (auto* call : unanswered_) sd_bus_message_unref(call);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    bool ok() const { return ok_; }
    int notifies() const { return notifies_; }

private:
    static int capabilities(sd_bus_message* m, void* self, sd_bus_error*) {
        static_cast<CapabilitiesNeverAnswered*>(self)->unanswered_.push_back(sd_bus_message_ref(m));
        return 1;  // no reply, ever
    }
    static int information(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "ssss", "silent", "test", "1", "1.2");
    }
    static int notify(sd_bus_message* m, void* self, sd_bus_error*) {
        ++static_cast<CapabilitiesNeverAnswered*>(self)->notifies_;
        return sd_bus_reply_method_return(m, "u", 1u);
    }
    static constexpr sd_bus_vtable kTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetCapabilities", "", "as", capabilities, 0),
        SD_BUS_METHOD("GetServerInformation", "", "ssss", information, 0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, 0),
        SD_BUS_VTABLE_END};

    sd_bus* bus_ = nullptr;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> notifies_{0};
    std::vector<sd_bus_message*> unanswered_;  // the service's thread only, then its end
    std::thread thread_;
};

// A service that never answers GetCapabilities holds a notice no longer than
// any other notice call may take (2 s), not for sd-bus's default 25 s: the
// notice is still posted, and the thread that also reads the taps is free.
TEST(NoticesOfAHungService, ANoticeIsPostedWithinTheCallTimeoutWhenCapabilitiesNeverAnswer) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "a private session bus could not be started";
    CapabilitiesNeverAnswered service(bus.address());
    ASSERT_TRUE(service.ok()) << "the stand-in service cannot take the notification name";
    auto ops = freedesktopNoticeOperations(bus.address());
    std::optional<std::optional<int>> answer;
    const auto start = std::chrono::steady_clock::now();
    ops.post({"cable-switch", {"Switched to USB", "Den & Co", "", std::nullopt}},
             [&](std::optional<int> error) { answer = error; });
    for (auto until = start + 30s; !answer && std::chrono::steady_clock::now() < until;) {
        testing::mainQueue()->runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(answer) << "the notice was never answered";
    EXPECT_FALSE(answer->has_value()) << "the notice failed with " << **answer;
    EXPECT_EQ(service.notifies(), 1);
    EXPECT_LT(took, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace tarnwick

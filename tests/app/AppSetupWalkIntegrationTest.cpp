// The `tarnwick` program walks a person through pairing: on a private Xvfb (the
// pairing keys in a private unlocked gnome-keyring on a private session bus) the
// app dials the receiver peer with pairing on and a fresh settings file. The
// peer's code opens the setup walk on its pairing page; Return (through XTest)
// answers that the codes match, the peer's link is established, and Return
// carries the walk through the display mode to its end. Escape on the code
// closes the walk instead and the peer's pairing is cancelled.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pairing/PairingLink.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kControlPort = 54321;  // where the app dials
constexpr uint32_t kReturn = 0xff0d, kEscape = 0xff1b, kSpace = 0x20, kTab = 0xff09;

bool hasSecretService(const std::string& address) {
    const std::string command = "dbus-send --bus='" + address +
                                "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
                                "| grep -q 'boolean true'";
    return std::system(command.c_str()) == 0;
}

std::string tail(const std::string& text) { return text.size() > 4000 ? text.substr(text.size() - 4000) : text; }

nlohmann::json storedSettings(const std::filesystem::path& home) {
    std::ifstream in(home / ".config" / "tarnwick" / "app.tarnwick.Tarnwick.json");
    return nlohmann::json::parse(in, nullptr, false);
}

std::optional<int64_t> storedInteger(const nlohmann::json& settings, const char* key) {
    if (!settings.is_object() || !settings.contains(key)) return std::nullopt;
    const auto& entry = settings[key];
    for (const char* tag : {"int", "double"})
        if (entry.contains(tag) && entry[tag].is_number()) return entry[tag].get<int64_t>();
    return std::nullopt;
}

std::optional<bool> storedBool(const nlohmann::json& settings, const char* key) {
    if (!settings.is_object() || !settings.contains(key) || !settings[key].contains("bool")) return std::nullopt;
    return settings[key]["bool"].get<bool>();
}

// The app on its own X server and bus, with its keyring, dialling the peer with pairing on.
class AppSetupWalk : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        xvfb_.emplace(4096, 2048);
        if (!xvfb_->started()) GTEST_SKIP() << xvfb_->failure();
        bus_.emplace();
        if (!bus_->ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        for (const char* program : {"gnome-keyring-daemon", "dbus-send"})
            if (!hasProgram(program)) GTEST_SKIP() << "no " << program << " for the pairing keys";
        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 2});
        peer_.emplace(std::move(config));
        ASSERT_TRUE(peer_->start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;

        std::ofstream(folder_.path() / "keyring-password") << "secret";
        keyring_.emplace(folder_.path(),
                         std::vector<std::string>{"-c", "exec gnome-keyring-daemon --foreground --unlock "
                                                         "--components=secrets < '" +
                                                             (folder_.path() / "keyring-password").string() + "'"},
                         std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}}, "/bin/sh");
        bool keys = false;
        for (auto until = std::chrono::steady_clock::now() + 10s; !keys && std::chrono::steady_clock::now() < until;) {
            keys = hasSecretService(bus_->address());
            if (!keys && keyring_->waitForExit(100ms)) break;
        }
        if (!keys) GTEST_SKIP() << "no private keyring: " << keyring_->standardError();

        screen_.emplace(folder_.path(), std::vector<std::string>{"1920x1080"},
                        std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()}}, TARNWICK_SCREEN_SIZE_TOOL);
        ASSERT_TRUE(screen_->waitForOutput("screen 1920x1080")) << screen_->standardError();
        // A receiver on this machine allowed, pairing on; the walk never finished.
        const auto settings = folder_.path() / ".config" / "tarnwick";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "app.tarnwick.Tarnwick.json")
            << R"({"app.tarnwick.preferences.loopbackReceiver": {"bool": true}, )"
               R"("app.tarnwick.preferences.pairing": {"bool": true}})";
        app_.emplace(folder_.path(),
                     std::vector<std::string>{"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1",
                                              "--transport", "network", "--retry", "1"},
                     std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()},
                                                        {"QT_QPA_PLATFORM", "xcb"},
                                                        {"DBUS_SESSION_BUS_ADDRESS", bus_->address()}});
        ASSERT_TRUE(app_->started());
        person_.emplace(xvfb_->display());
        ASSERT_TRUE(person_->ok());
    }

    void TearDown() override {
        for (auto* process : {app_ ? &*app_ : nullptr, screen_ ? &*screen_ : nullptr, keyring_ ? &*keyring_ : nullptr})
            if (process) process->terminate();
    }

    // The walk window once it shows the peer's code.
    std::optional<xcb_window_t> walkWithTheCode() {
        if (!app_->waitForError("[setup] the walk shows the code to compare", 30s)) return std::nullopt;
        auto walk = person_->windowWithRole("mac-setup");
        if (walk) person_->pointAt(*walk, 100, 100);
        return walk;
    }

    // Presses Return until the walk logs one of `lines` (a page may still be on its way in).
    bool returnUntil(xcb_window_t walk, const std::vector<std::string>& lines) {
        const auto said = [&] {
            const std::string log = app_->standardError();
            for (const auto& line : lines)
                if (log.find(line) != std::string::npos) return true;
            return false;
        };
        for (int tries = 0; tries < 8 && !said(); ++tries) {
            if (!person_->pressIn(walk, kReturn)) return false;
            for (auto until = std::chrono::steady_clock::now() + 1500ms; !said() && std::chrono::steady_clock::now() < until;)
                if (app_->waitForExit(50ms)) return false;
        }
        return said();
    }

    // Finishes the walk from its last step: each extra it offers is put off
    // ("Not Now": the focus starts on the page's primary button, Shift+Tab moves
    // it back to the ghost before it and Space presses that), then Return
    // presses Done.
    bool finishPuttingOffTheExtras(xcb_window_t walk) {
        const auto offers = [&] {
            const std::string log = app_->standardError();
            size_t count = 0;
            for (size_t at = log.find("[setup] the walk offers the "); at != std::string::npos;
                 at = log.find("[setup] the walk offers the ", at + 1))
                ++count;
            return count;
        };
        const auto finished = [&] { return app_->standardError().find("[setup] the walk finished") != std::string::npos; };
        size_t handled = 0;
        for (int tries = 0; tries < 12 && !finished(); ++tries) {
            const size_t seen = offers();
            if (seen > handled) {
                handled = seen;
                if (!person_->pressWithShiftIn(walk, kTab) || !person_->pressIn(walk, kSpace)) return false;
            } else if (!person_->pressIn(walk, kReturn)) {
                return false;
            }
            // Until the walk finished or offered its next extra (a page may still be on its way in).
            for (auto until = std::chrono::steady_clock::now() + 1500ms;
                 !finished() && offers() == handled && std::chrono::steady_clock::now() < until;)
                if (app_->waitForExit(50ms)) return false;
        }
        return finished();
    }

    std::string log() { return "peer: " + peer_->log() + "\n" + tail(app_->standardError()); }

    TempDir folder_;
    std::optional<XvfbServer> xvfb_;
    std::optional<PrivateDBus> bus_;
    std::optional<peer::ReceiverPeer> peer_;
    std::optional<AppProcess> keyring_, screen_, app_;
    std::optional<Person> person_;
};

TEST_F(AppSetupWalk, TheCodeOpensTheWalkOnPairingAndReturnPairsContinuesAndFinishes) {
    const auto walk = walkWithTheCode();
    ASSERT_TRUE(walk) << "no walk showing the code among " << person_->titles() << "\n" << log();
    const std::string said = app_->standardError();
    EXPECT_TRUE(said.find("[setup] the walk shows step 5") != std::string::npos ||
                said.find("[setup] the walk opens on step 5") != std::string::npos)
        << "the code shows on the pairing step\n" << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 10s)) << log();
    EXPECT_FALSE(peer_->established());

    ASSERT_TRUE(returnUntil(*walk, {"[setup] the person says the codes match"})) << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->established(); }, 15s)) << log();
    // The picture streams by itself here (the app was told to connect), which may
    // take the walk past the display mode before the person answers it.
    ASSERT_TRUE(returnUntil(*walk, {"[setup] the walk shows step 6", "[setup] the walk shows step 7"})) << log();
    ASSERT_TRUE(returnUntil(*walk, {"[setup] the walk shows step 7"})) << log();
    ASSERT_TRUE(finishPuttingOffTheExtras(*walk)) << log();

    app_->terminate();
    EXPECT_TRUE(app_->waitForExit(5s));
    const auto settings = storedSettings(folder_.path());
    EXPECT_EQ(storedBool(settings, "app.tarnwick.preferences.firstRunDone"), true) << settings.dump();
    EXPECT_EQ(storedInteger(settings, "app.tarnwick.preferences.firstRunStep").value_or(0), 0) << settings.dump();
    EXPECT_EQ(storedInteger(settings, "app.tarnwick.preferences.setupRequiredVersion"), 1) << settings.dump();
}

TEST_F(AppSetupWalk, EscapeOnTheCodeClosesTheWalkAndCancelsThePeersPairing) {
    const auto walk = walkWithTheCode();
    ASSERT_TRUE(walk) << "no walk showing the code among " << person_->titles() << "\n" << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 10s)) << log();
    ASSERT_TRUE(person_->pressIn(*walk, kEscape));
    EXPECT_TRUE(peer_->waitUntil([&] { return peer_->lastEvent() == PairingLink::Event::cancelled; }, 10s)) << log();
    EXPECT_FALSE(peer_->established());
    for (auto until = std::chrono::steady_clock::now() + 5s;
         person_->windowWithRole("mac-setup") && std::chrono::steady_clock::now() < until;)
        app_->waitForExit(50ms);
    EXPECT_FALSE(person_->windowWithRole("mac-setup")) << "the walk is put away";

    app_->terminate();
    EXPECT_TRUE(app_->waitForExit(5s));
    const auto settings = storedSettings(folder_.path());
    EXPECT_FALSE(storedBool(settings, "app.tarnwick.preferences.firstRunDone").value_or(false)) << settings.dump();
}

}  // namespace

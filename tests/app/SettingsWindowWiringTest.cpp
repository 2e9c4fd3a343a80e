// The settings window's source over the real sender service: keep awake, turned
// on with two sessions, reaches both, lands in the settings file in the
// config folder, and reads on again from a service started afresh over it.

#include "app/SettingsWindowWiring.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/HomePaths.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "ui/settings/SettingsPaneSource.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// HOME and XDG_CONFIG_HOME pointed at a folder for the life of the value.
class TemporaryHome {
public:
    explicit TemporaryHome(const std::filesystem::path& home) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    }
    ~TemporaryHome() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SettingsWindowWiring, KeepAwakeWithTwoSessionsReachesBothIsStoredAndReadsOnAfterARestart) {
    TempDir home;
    TemporaryHome env(home.path());
    const std::filesystem::path file = HomePaths::preferences() / "app.tarnwick.Tarnwick.json";
    ASSERT_EQ(file.parent_path(), home.path() / ".config" / "tarnwick");
    {
        ServiceFixture f;
        f.defaults = UserDefaults::atPath(file);
        f.setup.defaults = f.defaults;
        auto service = f.start();
        service->addSession(TransportKind::thunderboltBridge);
        f.pump();
        auto sessions = service->sessions.get();
        ASSERT_EQ(sessions.size(), 2u);
        const SettingsPaneSource source = settingsPaneSource(service);
        ASSERT_FALSE(source.preventDisplaySleep.isOn());
        source.preventDisplaySleep.set(true);
        f.pump();
        for (const auto& session : sessions) EXPECT_TRUE(session->capture.preventDisplaySleep.get());
        EXPECT_TRUE(source.preventDisplaySleep.isOn());
        std::ifstream in(file);
        const auto stored = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(stored.is_object()) << file;
        EXPECT_EQ(stored.value("app.tarnwick.preferences.preventDisplaySleep", nlohmann::json()),
                  (nlohmann::json{{"bool", true}}));
    }
    // The restart: a new service over the same file.
    ServiceFixture again;
    again.defaults = UserDefaults::atPath(file);
    again.setup.defaults = again.defaults;
    auto service = again.start();
    const SettingsPaneSource source = settingsPaneSource(service);
    EXPECT_TRUE(GeneralPaneValues::read(source, *again.defaults).preventDisplaySleep) << "the switch reads on";
    EXPECT_TRUE(service->sessions.get().front()->capture.preventDisplaySleep.get());
}

}  // namespace

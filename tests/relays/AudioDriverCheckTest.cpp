// The audio driver check: installed driver information files against the
// expected version, version texts, and the installer package's address (only
// an https feed is followed).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "relays/AudioDriverCheck.hpp"
#include "platform/PumpedQueue.hpp"
#include "relays/AudioDriverStatus.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Checks how an installed driver's version is read and compared, where the expected version and
// the installer's address come from, and how AudioDriverStatus asks and publishes. plist() and
// bundleOf() make the input, and ScopedVariable keeps the machine's own environment out of the
// results. plist() puts a nested CFBundleVersion of 9.9 ahead of the real one, so a reader that
// took the first match at any depth would fail. The status tests with queues pump them by hand,
// the check queue before the main queue, because the answer travels in that order.
std::string plist(const std::string& versionElement) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>app.tarnwick.audio</string>\n"
           "\t<key>Nested</key>\n\t<dict><key>CFBundleVersion</key><string>9.9</string></dict>\n"
           "\t<key>CFBundleVersion</key>\n\t" +
           versionElement + "\n</dict>\n</plist>\n";
}

BundleInfo bundleOf(std::map<std::string, std::string> values) {
    // The lookup holds its own copy of the map, so it may outlive the argument. An absent key
    // gives nothing, which differs from a key whose text is an unfilled placeholder.
    return [values](std::string_view key) -> std::optional<std::string> {
        auto found = values.find(std::string(key));
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

// Sets an environment variable for one test and puts it back.
class ScopedVariable {
public:
    // A null value unsets the variable for the scope. The old text is copied before the change,
    // since setenv may invalidate what getenv returned. The name is kept as a pointer only, so it
    // must outlive the object; the callers pass literals.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was not set before; the destructor then unsets it again instead of
    // leaving it as an empty text.
    std::optional<std::string> old_;
};

TEST(AudioDriverCheck, InstalledDriversAgainstVersionOnePointThree) {
    // Parts compare as numbers: 1.10 is newer than 1.3 because 10 > 3, though as text it would
    // sort first. Missing parts count as zero, so 1.3.0 equals 1.3, and space around the version
    // is ignored.
    const struct {
        const char* name;
        std::optional<std::string> file;  // none: no driver
        AudioDriverInstallState want;
    } rows[] = {
        {"none", std::nullopt, AudioDriverInstallState::missing},
        {"1.2.9", plist("<string>1.2.9</string>"), AudioDriverInstallState::older},
        {"1.3.0", plist("<string> 1.3.0\n</string>"), AudioDriverInstallState::current},
        {"1.10", plist("<string>1.10</string>"), AudioDriverInstallState::newer},
        {"1.x", plist("<string>1.x</string>"), AudioDriverInstallState::unreadable},
        {"number 4", plist("<integer>4</integer>"), AudioDriverInstallState::newer},
        {"not a property list", std::string("CFBundleVersion=1.3"), AudioDriverInstallState::unreadable},
        {"no version", plist("<true/>"), AudioDriverInstallState::unreadable},
    };
    for (const auto& row : rows) {
        // A new folder for each row, so the "none" row finds no file left by another.
        TempDir data;
        const auto folder = data.path() / "audio-driver";
        const auto file = audioDriverInfoFile(folder);
        if (row.file) {
            std::filesystem::create_directories(file.parent_path());
            // The unnamed stream closes at the end of this statement, so the file is complete
            // before the check reads it.
            std::ofstream(file) << *row.file;
        }
        EXPECT_EQ(toString(audioDriverInstallState(file, "1.3")), toString(row.want)) << row.name;
        // Nothing to compare against: no install is asked for.
        EXPECT_EQ(audioDriverInstallState(file, "$(TK_AUDIO_DRIVER_VERSION)"), AudioDriverInstallState::current) << row.name;
    }
}

TEST(AudioDriverCheck, VersionTexts) {
    // Text behind a part's digits is dropped, and a plus sign or space before them is accepted. An
    // empty or negative part spoils the whole version.
    EXPECT_EQ(parseVersionComponents("1.2.3-beta"), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(parseVersionComponents("+1. 2"), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(parseVersionComponents("1..2"), std::nullopt);
    EXPECT_EQ(parseVersionComponents("1.-2"), std::nullopt);
    EXPECT_EQ(parseVersionComponents(""), std::nullopt);
    EXPECT_EQ(compareAudioDriverVersions("1.2", "1.2.0"), AudioDriverInstallState::current);
    // The installed version comes first, the expected one second. An installed text without a
    // version is `missing` here, whereas audioDriverInstallState calls a file that holds 1.x
    // `unreadable`.
    EXPECT_EQ(compareAudioDriverVersions("$(X)", "1.2"), AudioDriverInstallState::missing);
    EXPECT_EQ(compareAudioDriverVersions("1.2", std::nullopt), AudioDriverInstallState::current);
    // The integer element comes back as text, so both kinds of element take the same comparison.
    EXPECT_EQ(installedAudioDriverVersion(bytesOf(plist("<integer>4</integer>"))), "4");
}

TEST(AudioDriverCheck, TheExpectedVersionComesFromTheBundleThenTheEnvironment) {
    // Set for the whole test, so the first two results show that a usable bundle value wins over
    // it. A text still holding $(X) counts as no value: the search goes on to AudioDriverVersion
    // and then to this variable.
    ScopedVariable variable("TK_AUDIO_DRIVER_VERSION", "2.0");
    EXPECT_EQ(expectedAudioDriverVersion(bundleOf({{"TK_AUDIO_DRIVER_VERSION", " 1.3 "}})), "1.3");
    EXPECT_EQ(expectedAudioDriverVersion(bundleOf({{"TK_AUDIO_DRIVER_VERSION", "$(X)"}, {"AudioDriverVersion", "1.4"}})),
              "1.4");
    EXPECT_EQ(expectedAudioDriverVersion(bundleOf({{"TK_AUDIO_DRIVER_VERSION", "$(X)"}})), "2.0");
}

TEST(AudioDriverCheck, TheInstallerIsBesideAnHttpsFeedElseInTheBuiltInFolder) {
    // The bundle's own feed is used only when the variable is empty, as in the last row. A feed
    // that is set but is not https leads to the built-in folder, not back to the bundle's feed.
    // The package name replaces the last part of the feed's path.
    const auto bundle = bundleOf({{"CFBundleShortVersionString", "2.1"}, {"SUFeedURL", "https://bundle.invalid/a/feed.xml"}});
    const struct {
        const char* feed;
        const char* want;
    } rows[] = {
        {"https://updates.invalid/mac/appcast.xml", "https://updates.invalid/mac/Tarnwick-2.1.pkg"},
        {"http://updates.invalid/mac/appcast.xml", "https://tarnwick.app/updates/mac/Tarnwick-2.1.pkg"},
        {"file:///tmp/appcast.xml", "https://tarnwick.app/updates/mac/Tarnwick-2.1.pkg"},
        {"no address", "https://tarnwick.app/updates/mac/Tarnwick-2.1.pkg"},
        {"", "https://bundle.invalid/a/Tarnwick-2.1.pkg"},
    };
    for (const auto& row : rows) {
        ScopedVariable variable("APPCAST_URL_SENDER", row.feed);
        EXPECT_EQ(audioDriverInstallerURL(bundle), row.want) << row.feed;
    }
    // Unset, so a value from the caller's shell cannot decide the result. With no version in the
    // bundle either, the package name falls back to 1.0.
    ScopedVariable none("APPCAST_URL_SENDER", nullptr);
    EXPECT_EQ(audioDriverInstallerURL(bundleOf({})), "https://tarnwick.app/updates/mac/Tarnwick-1.0.pkg");
}

// The app's status answers from the sound server, afresh at each refresh,
// and publishes only a change.
TEST(AudioDriverStatus, AnswersFromTheSoundServerAtEachRefresh) {
    bool answers = false;
    // The lambda reads `answers` by reference, so flipping it changes what the next refresh finds.
    AudioDriverStatus status([&] { return answers; });
    EXPECT_EQ(status.installState.get(), AudioDriverInstallState::current) << "not asked yet";
    std::vector<AudioDriverInstallState> heard;
    auto subscription = status.installState.subscribe([&](AudioDriverInstallState s) { heard.push_back(s); });
    // Drops whatever subscribing itself may have delivered, so that only the refreshes below
    // count.
    heard.clear();
    EXPECT_EQ(status.refresh(), AudioDriverInstallState::missing);
    answers = true;
    EXPECT_EQ(status.refresh(), AudioDriverInstallState::current);
    EXPECT_EQ(status.refresh(), AudioDriverInstallState::current);
    // Three refreshes but two entries: the third found the same state as the second.
    EXPECT_EQ(heard, (std::vector{AudioDriverInstallState::missing, AudioDriverInstallState::current}));
}

// With queues the sound server is asked off the main queue, once at a time,
// and its answer is published on the main queue.
TEST(AudioDriverStatus, AsksTheSoundServerOffTheMainQueue) {
    auto main = std::make_shared<PumpedQueue>("app.tarnwick.test.main", true);
    auto check = std::make_shared<PumpedQueue>("app.tarnwick.test.check", true);
    int asked = 0;
    auto status = std::make_shared<AudioDriverStatus>(
        [&] {
            ++asked;
            return false;
        },
        check, main);
    // With queues, refresh() cannot wait for the answer and returns the state known so far. The
    // second call finds a question still pending and adds none.
    EXPECT_EQ(status->refresh(), AudioDriverInstallState::current);
    EXPECT_EQ(status->refresh(), AudioDriverInstallState::current);
    EXPECT_EQ(asked, 0) << "nothing asked on the caller's queue";
    // This runs the question only; its answer is then queued for main, which has not run yet.
    check->runUntilIdle();
    EXPECT_EQ(asked, 1) << "one question at a time";
    EXPECT_EQ(status->installState.get(), AudioDriverInstallState::current) << "the answer waits for the main queue";
    main->runUntilIdle();
    EXPECT_EQ(status->installState.get(), AudioDriverInstallState::missing);
}

// The set-up walk's sound step asks again and waits for the answer itself: a
// waiter hears the answer of the question it started, or of the one already on
// its way, on the main queue.
TEST(AudioDriverStatus, AWaiterHearsTheSoundServersNextAnswer) {
    auto main = std::make_shared<PumpedQueue>("app.tarnwick.test.main", true);
    auto check = std::make_shared<PumpedQueue>("app.tarnwick.test.check", true);
    bool answers = false;
    auto status = std::make_shared<AudioDriverStatus>([&] { return answers; }, check, main);
    std::vector<AudioDriverInstallState> first, second;
    status->refresh([&](AudioDriverInstallState s) { first.push_back(s); });
    // Joins the question the line above started, before either queue has run.
    status->refresh([&](AudioDriverInstallState s) { second.push_back(s); });
    check->runUntilIdle();
    EXPECT_TRUE(first.empty()) << "answered on the main queue only";
    main->runUntilIdle();
    EXPECT_EQ(first, std::vector{AudioDriverInstallState::missing});
    EXPECT_EQ(second, std::vector{AudioDriverInstallState::missing}) << "the question on its way answers it too";

    answers = true;
    // The first question was finished by the main queue above, so this call asks a new one and
    // sees the flipped answer. Only `first` waits for it.
    status->refresh([&](AudioDriverInstallState s) { first.push_back(s); });
    check->runUntilIdle();
    main->runUntilIdle();
    EXPECT_EQ(first, (std::vector{AudioDriverInstallState::missing, AudioDriverInstallState::current}));
    EXPECT_EQ(second.size(), 1u) << "a waiter hears one answer";
}

// The driver this build makes is the one the app's check expects.
TEST(AudioDriverStatus, TheBuiltDriverIsCurrentForTheBuiltApp) {
    // With the variable unset, the expected version has to come from the built app's own
    // information and not from the shell.
    ScopedVariable none("TK_AUDIO_DRIVER_VERSION", nullptr);
    const auto bundle = inBuild("audio-driver/TarnwickAudio.driver");
    // audioDriverInfoFile takes the folder that holds the driver bundle, not the bundle itself,
    // hence parent_path().
    EXPECT_EQ(audioDriverInstallState(audioDriverInfoFile(bundle.parent_path()),
                                      expectedAudioDriverVersion(builtBundleInfo("1.0.2"))),
              AudioDriverInstallState::current);
    EXPECT_EQ(builtBundleInfo("1.0.2")("CFBundleShortVersionString"), "1.0.2");
}

}  // namespace

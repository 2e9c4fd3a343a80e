/*
 * Installs a small made-up driver bundle into temporary folders and checks what is on disk
 * afterwards: after a success, a refusal, a failed update and a late answer from the sound server.
 * The fixture lays out the bundle and hands out installers that read it and write to a separate
 * data folder. install() returns nothing on success or the reason as text, while run() returns a
 * bool and logs the reason. The result is read back through the audio driver check, so both sides
 * must agree on the folder layout. The last test drives the same installer from the extras
 * controller.
 */
#include "ui/setup/SoundDriverInstall.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "relays/AudioDriverCheck.hpp"
#include "relays/AudioDriverStatus.hpp"
#include "ui/setup/SetupExtras.hpp"
#include "relays/SoundOutputs.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {
namespace fs = std::filesystem;

// Replaces a file that is already there, which the tests use to spoil a good bundle. The stream is
// a temporary, so the file is closed and complete when this returns.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Holds the one key the version is read from.
std::string plist(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
           "<key>CFBundleVersion</key><string>" + version + "</string>\n</dict></plist>\n";
}

// An app folder with the driver bundle beside the executable, and a data folder.
struct InstallFixture {
    // Must stay the first member: the paths below are built from it in order of declaration.
    testing::TempDir dir;
    fs::path app = dir / "app";
    // Asks the installer's own code for the place beside the executable, so the fixture follows if
    // that layout changes. The executable itself is never created.
    fs::path bundle = SoundDriverInstall::besideExecutable(app / "tarnwick");
    // Not created by the fixture, so a first install has to make the folder itself.
    fs::path data = dir / "data" / "audio-driver";
    bool serverAnswers = true;

    explicit InstallFixture(const std::string& version = "1.0") {
        write(bundle / "Contents" / "Info.plist", plist(version));
        write(bundle / "Contents" / "Linux" / "libTarnwickAudio.so", std::string(4096, 'x'));
    }
    // The hook keeps a pointer to this fixture, which must outlive the returned installer. The
    // expected version stays 1.0 whatever version the bundle was written with.
    SoundDriverInstall install() {
        SoundDriverInstall i;
        i.source = bundle;
        i.destinationFolder = data;
        i.expectedVersion = "1.0";
        i.soundServerAnswers = [this] { return serverAnswers; };
        return i;
    }
    // Lists everything in the data folder, so a leftover staging folder would show up too. The
    // error code keeps a missing folder from throwing; it simply gives an empty list.
    std::vector<std::string> destination() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data, error)) names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST(SoundDriverInstallIntegrationTest, PutsTheDriverWhereTheCheckReadsItWhenTheSoundServerAnswers) {
    testing::PrivatePulseAudio pulse;
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    InstallFixture f;
    auto install = f.install();
    auto outputs = makePulseSoundOutputs(pulse.server());
    // Replaces the fixture's flag with a question to a real, private sound server: having a
    // default output counts as an answer. The lambda shares ownership of outputs.
    install.soundServerAnswers = [outputs] { return outputs->defaultOutput().has_value(); };
    EXPECT_EQ(install.install(), std::nullopt);
    EXPECT_EQ(audioDriverInstallState(audioDriverInfoFile(f.data), "1.0"), AudioDriverInstallState::current);
    EXPECT_EQ(testing::readFile(f.data / "TarnwickAudio.driver" / "Contents" / "Linux" / "libTarnwickAudio.so"),
              std::string(4096, 'x'));
    EXPECT_EQ(f.destination(), std::vector<std::string>{"TarnwickAudio.driver"});  // no staging left

    // A server that is not there: no driver is left behind.
    InstallFixture again;
    auto noServer = again.install();
    // The path lies in this fixture's own temporary folder, where nothing listens, so the
    // connection fails whatever sound server the machine runs.
    auto nowhere = makePulseSoundOutputs("unix:" + (again.dir / "no-such-socket").string());
    noServer.soundServerAnswers = [nowhere] { return nowhere->defaultOutput().has_value(); };
    EXPECT_EQ(noServer.install(), "the sound server did not answer");
    EXPECT_TRUE(again.destination().empty());
}

TEST(SoundDriverInstallIntegrationTest, RefusesAWrongOrUnsafeSourceAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        // Applied to a complete, good bundle, so each case differs from a working install in one
        // respect and the logged reason can be tied to it.
        std::function<void(InstallFixture&)> spoil;
        std::string reason;
    };
    const Case cases[] = {
        {"another version", [](InstallFixture& f) { write(f.bundle / "Contents" / "Info.plist", plist("0.9")); },
         "the driver bundle is version 0.9, expected 1.0"},
        {"no version", [](InstallFixture& f) { write(f.bundle / "Contents" / "Info.plist", "not a plist"); },
         "the driver bundle has no readable version"},
        {"missing", [](InstallFixture& f) { fs::remove_all(f.bundle); }, "the driver bundle is missing beside the app"},
        {"a linked bundle",
         [](InstallFixture& f) {
             // The link leads to the whole, valid bundle. Only its being a link can cause the
             // refusal, not missing content.
             fs::rename(f.bundle, f.dir / "elsewhere");
             fs::create_directory_symlink(f.dir / "elsewhere", f.bundle);
         },
         "the driver bundle holds a symbolic link"},
        {"a linked library",
         [](InstallFixture& f) {
             // The same one level deeper: the folders are real and just one file inside is a link,
             // so checking the top folder alone would not be enough.
             const auto library = f.bundle / "Contents" / "Linux" / "libTarnwickAudio.so";
             fs::rename(library, f.dir / "planted.so");
             fs::create_symlink(f.dir / "planted.so", library);
         },
         "the driver bundle holds a symbolic link"},
        {"a library others may write",
         [](InstallFixture& f) { ::chmod((f.bundle / "Contents" / "Linux" / "libTarnwickAudio.so").c_str(), 0666); },
         "others may write the driver bundle"},
        {"no sound server", [](InstallFixture& f) { f.serverAnswers = false; }, "the sound server did not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        c.spoil(f);
        // Has to exist before run(), which logs the reason instead of returning it.
        testing::LogRecorder log;
        EXPECT_FALSE(f.install().run());
        EXPECT_TRUE(log.contains("[setup] sound driver install failed: " + c.reason)) << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(f.destination().empty());
    }
}

TEST(SoundDriverInstallIntegrationTest, AFailedUpdateKeepsTheDriverThatWasThere) {
    InstallFixture f;
    ASSERT_EQ(f.install().install(), std::nullopt);
    // Changes only the version of the installed copy, so the check calls it older and the two
    // drivers can be told apart afterwards.
    write(f.data / "TarnwickAudio.driver" / "Contents" / "Info.plist", plist("0.8"));  // an older driver installed
    f.serverAnswers = false;
    EXPECT_EQ(f.install().install(), "the sound server did not answer");
    EXPECT_EQ(f.destination(), std::vector<std::string>{"TarnwickAudio.driver"});
    // Still older, not current: the failed update neither removed the 0.8 driver nor left the new
    // one in its place.
    EXPECT_EQ(audioDriverInstallState(audioDriverInfoFile(f.data), "1.0"), AudioDriverInstallState::older);
    f.serverAnswers = true;
    EXPECT_EQ(f.install().install(), std::nullopt);  // replaced in place
    EXPECT_EQ(audioDriverInstallState(audioDriverInfoFile(f.data), "1.0"), AudioDriverInstallState::current);
    EXPECT_EQ(f.destination(), std::vector<std::string>{"TarnwickAudio.driver"});
}

TEST(SoundDriverInstallIntegrationTest, ASlowSoundServerFails) {
    InstallFixture f;
    auto install = f.install();
    double clock = 0;
    install.now = [&clock] { return clock; };
    install.soundServerAnswers = [&clock] {
        // Each question moves the fake clock on by 5.5 s and is then answered with yes, so the
        // failure can come only from the answer being late. No real time passes.
        clock += 5.5;
        return true;
    };
    EXPECT_EQ(install.install(), "the sound server did not answer");
    EXPECT_TRUE(f.destination().empty());
}

// The sound device is there once the sound server answers, which the set-up
// waits for last.
TEST(SoundDriverInstallIntegrationTest, TheSoundExtraTurnsOnAtThePollAfterTheSetUp) {
    InstallFixture f;
    bool soundServer = false;
    AudioDriverStatus status([&] { return soundServer; });
    SetupExtrasHooks hooks;
    hooks.soundInstalled = [&] { return status.refresh() == AudioDriverInstallState::current; };
    hooks.installerRunning = [] { return false; };
    hooks.startSoundInstall = [&](std::function<void(bool)> done) {
        // The status object sees no sound server until the install begins, so the extra can't
        // count as installed earlier.
        soundServer = true;
        // Runs the whole install and reports back before setUpSound() returns. The state is
        // nevertheless still installing afterwards; it turns to on at the next poll, which asks
        // soundInstalled and so refreshes the status.
        done(f.install().run());
    };
    auto extras = SetupExtrasController::make(hooks);
    extras->setUpSound();
    EXPECT_EQ(extras->sound.get().state, SoundExtraFlow::State::installing);
    extras->poll(SetupExtra::sound);
    EXPECT_EQ(extras->sound.get().state, SoundExtraFlow::State::on);
    EXPECT_EQ(status.installState.get(), AudioDriverInstallState::current);
}

}  // namespace
}  // namespace tarnwick

// The scan of installed colour profiles, and the standard profiles the app ships.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <fstream>

#include "platform/Environment.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/ui/settings/IccFixtures.hpp"
#include "ui/settings/InstalledColourProfile.hpp"
#include "ui/settings/StandardColourProfiles.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::writeIccProfile;

// Keeps the scan's order, so comparing the result with a list checks the sorting as well as the
// contents.
std::vector<std::string> names(const std::vector<InstalledColourProfile>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles) out.push_back(p.name);
    return out;
}

// Fills three folders with profiles that must be listed and with near misses, each of which fails
// for a different reason. The list is ordered by description, not by file name or folder.
TEST(InstalledColourProfile, ListsOnlyDisplayProfilesByDescriptionInNumericOrder) {
    testing::TempDir root;
    writeIccProfile(root / "system/Profile 10.icc", "mntr", "Profile 10");
    // Covers two rules at once: subfolders are searched, and the extension matches whatever its
    // case. The .iccx file below shows that the extension must match as a whole, not just begin
    // with .icc.
    writeIccProfile(root / "system/vendor/deep/Profile 2.ICM", "mntr", "Profile 2");
    writeIccProfile(root / "system/Printer.icc", "prtr", "Printer");
    writeIccProfile(root / "system/Scanner.icc", "scnr", "Scanner");
    writeIccProfile(root / "system/Profile 3.iccx", "mntr", "Profile 3");
    writeIccProfile(root / "colord/a.icc", "mntr", "Display 9");
    writeIccProfile(root / "colord/b.icc", "mntr", "Display 10");
    writeIccProfile(root / "user/a.icc", "mntr", "Display 9");
    // The device class takes up bytes 12 to 15 of an ICC header, so a file of 15 bytes ends one
    // byte short of a complete class.
    std::ofstream(root / "system/short.icc", std::ios::binary) << std::string(12, '\0') << "mnt";  // 15 bytes
    // The twelve leading characters put "mntr" exactly at offset 12. The file passes a look at the
    // class bytes alone and has to be turned down because it does not open as a profile.
    std::ofstream(root / "system/notes.icc") << "0123456789abmntr but not a profile";
    // A directory whose name ends in .icc must not be taken for a file.
    fs::create_directories(root / "system/folder.icc");

    // The second folder does not exist; it adds nothing and does not stop the folders after it
    // from being scanned.
    const auto found = InstalledColourProfile::scan(
        {(root / "system").string(), (root / "missing").string(), (root / "colord").string(), (root / "user").string()});
    // Digits compare as numbers, so 9 comes before 10 and 2 before 10, where a plain text sort
    // would reverse both pairs. The two "Display 9" files both stay: equal descriptions are not
    // merged.
    EXPECT_EQ(names(found), (std::vector<std::string>{"Display 9", "Display 9", "Display 10", "Profile 2", "Profile 10"}));
    ASSERT_EQ(found.size(), 5u);
    // The colord folder was passed before the user folder, so its file comes first. The order
    // among equal names rests on the order of the scan's arguments.
    EXPECT_EQ(found[0].url, root / "colord/a.icc") << "equal names keep the folder order";
    EXPECT_EQ(found[1].url, root / "user/a.icc");
    EXPECT_EQ(found[3].url, root / "system/vendor/deep/Profile 2.ICM");
    EXPECT_EQ(found[3].id(), found[3].url);
}

TEST(InstalledColourProfile, HomeFolderAndMissingFolders) {
    testing::TempDir home;
    // HOME belongs to the whole process, so its old value is kept and put back after the scans;
    // later tests in the same run would otherwise see the temporary folder.
    const auto oldHome = Environment::get("HOME");
    Environment::set("HOME", home.path().string());
    writeIccProfile(home / ".local/share/icc/mine.icc", "mntr", "Mine");
    // The leading ~ is resolved through HOME at the time of the scan, which is why the variable
    // must be set before this call.
    EXPECT_EQ(names(InstalledColourProfile::scan({"~/.local/share/icc", "~/nothing-here"})),
              std::vector<std::string>{"Mine"});
    EXPECT_TRUE(InstalledColourProfile::scan({"~/nothing-here", "/nonexistent/icc"}).empty());
    if (oldHome) Environment::set("HOME", *oldHome);
    // The user's folder is returned with its ~ unexpanded; the expansion is left to the scan.
    EXPECT_EQ(InstalledColourProfile::defaultFolders(),
              (std::vector<std::string>{"/usr/share/color/icc", "/var/lib/colord/icc", "~/.local/share/icc"}));
}

// A printer profile, which the scan would leave out, is still named when its file is asked for
// directly. Files that are not profiles or do not exist give no value.
TEST(InstalledColourProfile, OneFileIsNamedWithoutTheClassCheck) {
    testing::TempDir root;
    writeIccProfile(root / "p.icc", "prtr", "Printer");
    EXPECT_EQ(InstalledColourProfile::fromFile(root / "p.icc"), (InstalledColourProfile{root / "p.icc", "Printer"}));
    std::ofstream(root / "junk.icc") << "not a profile at all";
    EXPECT_FALSE(InstalledColourProfile::fromFile(root / "junk.icc"));
    EXPECT_FALSE(InstalledColourProfile::fromFile(root / "missing.icc"));
}

// The shipped files are what the maker makes today, and they hold the published
// primaries (as D50-adapted colorants) with a D65 white point.
TEST(StandardColourProfiles, ShippedFilesMatchTheMakerAndThePublishedColorants) {
    const fs::path resources = testing::inSource("resources");
    // The colorants are XYZ values adapted to D50, so red, green and blue add up to the D50 white.
    // For Display P3, X is 0.5151 + 0.2920 + 0.1571 = 0.9642 and Y is 0.2412 + 0.6922 + 0.0666 =
    // 1.
    struct Case {
        StandardColourProfile kind;
        cmsCIEXYZ red, green, blue;
    };
    for (const Case& c : {Case{StandardColourProfile::displayP3,
                               {0.5151, 0.2412, -0.0011},
                               {0.2920, 0.6922, 0.0419},
                               {0.1571, 0.0666, 0.7841}},
                          Case{StandardColourProfile::sRGB,
                               {0.4361, 0.2225, 0.0139},
                               {0.3851, 0.7169, 0.0971},
                               {0.1431, 0.0606, 0.7141}}}) {
        const auto file = resources / fileName(c.kind);
        SCOPED_TRACE(file.string());
        const Bytes made = makeStandardColourProfile(c.kind);
        ASSERT_FALSE(made.empty());
        // A byte-for-byte comparison, so any change in the maker's output, even one that leaves
        // the colours alone, requires the shipped files to be made again.
        EXPECT_EQ(made, bytesOf(testing::readFile(file))) << "run tarnwick-make-colour-profiles resources";
        EXPECT_EQ(InstalledColourProfile::fromFile(file)->name, description(c.kind));

        // The checks from here on read the freshly made bytes; the comparison above carries their
        // result over to the shipped file.
        cmsHPROFILE profile = cmsOpenProfileFromMem(made.data(), static_cast<cmsUInt32Number>(made.size()));
        ASSERT_TRUE(profile);
        EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
        const std::pair<cmsTagSignature, cmsCIEXYZ> colorants[] = {
            {cmsSigRedColorantTag, c.red}, {cmsSigGreenColorantTag, c.green}, {cmsSigBlueColorantTag, c.blue}};
        for (const auto& [tag, expected] : colorants) {
            // The tag's data belongs to the open profile: it is not freed here and must not be
            // used after the profile is closed.
            auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(profile, tag));
            ASSERT_TRUE(xyz);
            EXPECT_NEAR(xyz->X, expected.X, 2e-3);
            EXPECT_NEAR(xyz->Y, expected.Y, 2e-3);
            EXPECT_NEAR(xyz->Z, expected.Z, 2e-3);
        }
        // The sRGB transfer function: 0.5 encoded is 0.214 linear, 0.04 is on the line.
        auto* trc = static_cast<cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag));
        ASSERT_TRUE(trc);
        // The two samples fall on different parts of the curve. For 0.5 the power part applies:
        // ((0.5 + 0.055) / 1.055) ^ 2.4 is about 0.21404. For 0.04 the straight part applies: 0.04
        // / 12.92 is about 0.0031.
        EXPECT_NEAR(cmsEvalToneCurveFloat(trc, 0.5f), 0.21404, 1e-4);
        EXPECT_NEAR(cmsEvalToneCurveFloat(trc, 0.04f), 0.04 / 12.92, 1e-5);
        cmsCloseProfile(profile);
    }
    // Scanning the resources folder must find exactly these two, so another display profile placed
    // there would fail this check.
    EXPECT_EQ(names(InstalledColourProfile::scan({resources.string()})),
              (std::vector<std::string>{"Display P3", "sRGB IEC61966-2.1"}));
}

}  // namespace
}  // namespace tarnwick

/*
 * Builds small app bundles in temporary folders and checks how other copies of an app are found
 * among them. Reading a bundle's Info.plist comes first, since its identifier decides whether a
 * bundle counts as a copy. Folder scans and desktop entries then each yield bundle paths, and a
 * filter drops those that are not another installed copy. The last test runs the search through to
 * the warning text. The bundles are made before each search because the answers depend on what is
 * on the disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppBundle.hpp"
#include "app/DuplicateAppFinder.hpp"
#include "tests/app/AppBundleFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace DuplicateAppFinder;
using testing::makeBundle;

constexpr const char* kId = "app.tarnwick.Tarnwick";

TEST(AppBundle, ReadsTheTextEntriesOfInfoPlist) {
    testing::TempDir dir;
    const auto bundle = makeBundle(dir.path(), "T.app", kId, "1.4", "120");
    const auto info = AppBundle::readInfo(bundle);
    EXPECT_EQ(info.at("CFBundleIdentifier"), kId);
    EXPECT_EQ(info.at("CFBundleShortVersionString"), "1.4");
    EXPECT_FALSE(info.contains("LSMinimumSystemVersion"));  // not text
    // A bundle made without an identifier gives no value, not an empty string.
    EXPECT_EQ(AppBundle::identifierAtPath(makeBundle(dir.path(), "N.app", std::nullopt)), std::nullopt);
    // The temporary stream closes at the end of the statement, so the new content is on the disk
    // before readInfo looks. Content that is no plist gives an empty map.
    std::ofstream(bundle / "Contents" / "Info.plist") << "{ \"not\": \"a plist\" }";
    EXPECT_TRUE(AppBundle::readInfo(bundle).empty());
    EXPECT_EQ(AppBundle::enclosingBundle(dir / "N.app/Contents/MacOS/tarnwick"), dir / "N.app");
    EXPECT_EQ(AppBundle::enclosingBundle(dir / "bin/tarnwick"), std::nullopt);
}

TEST(DuplicateAppFinder, ScanFindsTopLevelBundlesOnly) {
    testing::TempDir dir;
    makeBundle(dir / "Applications", "A.app", kId);
    makeBundle(dir / "Applications/Utilities", "B.app", kId);
    // Neither this bundle nor the next may be found: one lies inside another bundle, the other in
    // a folder whose name starts with a dot. Utilities, a plain subfolder, is looked into.
    makeBundle(dir / "Applications/A.app/Contents/Helpers", "Inner.app", kId);
    makeBundle(dir / "Applications/.hidden", "H.app", kId);
    Paths found = scanFolders({dir / "Applications", dir / "missing"});
    // Sorted here so that the test does not depend on the order in which the scan meets the
    // folders.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Paths{(dir / "Applications/A.app").string(), (dir / "Applications/Utilities/B.app").string()}));
}

TEST(DuplicateAppFinder, OtherCopiesFilter) {
    testing::TempDir dir;
    const auto running = makeBundle(dir / "Applications", "Tarnwick.app", kId);
    const auto other = makeBundle(dir / "Downloads", "Tarnwick.app", kId);
    const auto older = makeBundle(dir / "Apps", "Old Tarnwick.app", kId);
    const auto foreign = makeBundle(dir / "Apps", "Other.app", "org.example.Other");
    // This bundle and the next carry the running app's identifier, so only the folders they lie in
    // can keep them out.
    const auto build = makeBundle(dir / "src/build/Debug", "Tarnwick.app", kId);
    const auto derived = makeBundle(dir / "DerivedData/x", "Tarnwick.app", kId);
    const Paths candidates{
        other.string(),
        (dir / "Apps/../Downloads/./Tarnwick.app").string(),          // the same copy again
        (dir / "Applications/./Tarnwick.app").string(),               // the running copy
        (dir / "Applications/Tarnwick.app/Contents/X.app").string(),  // nested
        older.string(),
        foreign.string(),
        build.string(),
        derived.string(),
        (dir / "Apps/Gone.app").string(),  // no bundle there
    };
    // The older copy comes first although it stands later among the candidates, as sorting by path
    // gives: Apps before Downloads.
    EXPECT_EQ(otherCopies(running.string(), candidates, kId), (Paths{older.string(), other.string()}));
}

TEST(DuplicateAppFinder, DesktopEntriesNameTheBundlesTheyStart) {
    testing::TempDir dir;
    const auto bundle = makeBundle(dir / "opt", "Tarnwick.app", kId);
    std::filesystem::create_directories(dir / "share/applications/sub");
    // The program's path has to be taken out of its quotes, without the %U, and followed up from
    // Contents/MacOS to the bundle.
    std::ofstream(dir / "share/applications/tarnwick.desktop")
        << "[Desktop Entry]\nName=Tarnwick\nExec=\"" << (bundle / "Contents/MacOS/tarnwick").string() << "\" %U\n";
    std::ofstream(dir / "share/applications/sub/other.desktop")
        << "[Desktop Entry]\nExec=/usr/bin/other\n[Desktop Action x]\nExec=/elsewhere/Y.app/Contents/MacOS/y\n";
    const auto now = [] { return 0.0; };
    EXPECT_EQ(desktopEntryBundles(kId, {dir / "share/applications", dir / "none"}, now), Paths{bundle.string()});
    // An empty identifier matches nothing. The result is an empty list, which differs from the
    // missing value below.
    EXPECT_EQ(desktopEntryBundles("", {dir / "share/applications"}, now), Paths{});

    double t = 0;  // each look at the clock costs a second: the search runs out of time
    // No value means the search did not finish, so a caller can tell that from a search that found
    // no bundles.
    EXPECT_EQ(desktopEntryBundles(kId, {dir / "share/applications"}, [&] { return t += 1.0; }), std::nullopt);
}

TEST(DuplicateAppFinder, WarningNamesTheOtherCopies) {
    testing::TempDir dir;
    const auto running = makeBundle(dir / "Applications", "Tarnwick.app", kId);
    // The scanned folder holds only the running copy, and that alone gives no warning.
    EXPECT_EQ(duplicateCopiesWarning(kId, {dir / "Applications"}, {}, running.string()), std::nullopt);
    const auto a = makeBundle(dir / "opt", "A.app", kId);
    const auto b = makeBundle(dir / "opt", "B.app", kId);
    EXPECT_EQ(duplicateCopiesWarning(kId, {dir / "Applications", dir / "opt"}, {}, running.string()),
              "Warning: other copies of this app are installed: " + a.string() + ", " + b.string());
    // Without an identifier there is no warning, even though the folder holds two bundles.
    EXPECT_EQ(duplicateCopiesWarning("", {dir / "opt"}, {}, running.string()), std::nullopt);
}

}  // namespace
}  // namespace tarnwick

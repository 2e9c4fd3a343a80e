/*
 * Checks text lookup from JSON language tables on two levels. The fixture tests write small tables
 * into a temporary folder and build a private store over them, so fallback order, rejected files
 * and load counts show in isolation. The free functions for filling placeholders and choosing
 * device phrases are checked row by row. The shared-store tests use the tables in the source
 * tree's resources folder and also scan the program's own sources, so a key added to the code or
 * to one table has to be added to all five.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "protocol/SessionLiveMetrics.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using L = DisplaySenderLanguage;

namespace {

class LocalizationStoreTest : public ::testing::Test {
protected:
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // before the next line runs. Opening a file creates no folder and a failed open is silent, so
    // a name with a subfolder needs that folder made first.
    void write(const std::string& name, const std::string& content) { std::ofstream(dir / name) << content; }
    LocalizationStore store() {
        // The lambda reads dir through the fixture, so a store must not outlive its test. Each
        // language code yields two candidates, with the "broken" folder first; tests that never
        // create that folder are served by the second path.
        return LocalizationStore([this](std::string_view code) {
            return LocalizationStore::CandidateList{dir / "broken" / (std::string(code) + ".json"),
                                                    dir / (std::string(code) + ".json")};
        });
    }
    tarnwick::testing::TempDir dir;
};

TEST_F(LocalizationStoreTest, FallsBackToEnglishThenToMarker) {
    write("en.json", R"({"a.only_en":"English","a.both":"Both EN","a.open":"Open %{device}"})");
    // German lacks a.only_en and a.open, which is what sends those lookups on to the English
    // table.
    write("de.json", R"({"a.both":"Beide"})");
    auto s = store();
    EXPECT_EQ(s.text("a.both", L::german), "Beide");
    EXPECT_EQ(s.text("a.only_en", L::german), "English");
    EXPECT_EQ(s.text("sender.home.usb_hint", L::german), "[[sender.home.usb_hint]]");
    // No Chinese file exists and the English table lacks the key too, so the marker comes back
    // unchanged although an argument was passed.
    EXPECT_EQ(s.text("sender.home.usb_hint", L::chinese, {{"x", "y"}}), "[[sender.home.usb_hint]]");
    // The English text with the requested language's device phrase.
    EXPECT_EQ(s.text("a.open", L::french), "Open iMac");
    // One load for English and one for German: the French and Chinese lookups found no file and do
    // not count.
    EXPECT_EQ(s.tableLoads(), 2u);
    s.text("a.both", L::german);
    EXPECT_EQ(s.tableLoads(), 2u);  // cached
}

TEST_F(LocalizationStoreTest, EnglishIsLoadedOnceAndUsedAsBothTables) {
    write("en.json", R"({"k":"v"})");
    auto s = store();
    EXPECT_EQ(s.text("k", L::english), "v");
    // English is both the requested table and the fallback; a count of 2 would mean the file was
    // read once for each role.
    EXPECT_EQ(s.tableLoads(), 1u);
}

TEST_F(LocalizationStoreTest, WronglyShapedFileIsSkippedForTheNextCandidate) {
    std::filesystem::create_directories(dir / "broken");
    // This is valid JSON with a number where a text belongs, so it tests the check on the table's
    // shape and not the parser.
    write("broken/en.json", R"({"k":1})");
    write("en.json", R"({"k":"second"})");
    // An array at the top level is the other wrong shape, and it moves the Italian lookup on to
    // the second candidate.
    write("broken/it.json", R"(["k"])");
    write("it.json", R"({"k":"secondo","n":{"x":"y"}})");  // nested value: rejected whole
    auto s = store();
    EXPECT_EQ(s.text("k", L::english), "second");
    // The Italian file does hold k as "secondo", but its nested n discards the whole table. Both
    // candidates are then used up and the English "second" answers.
    EXPECT_EQ(s.text("k", L::italian), "second");
    EXPECT_FALSE(readLocalizationTable(dir / "missing.json"));
}

TEST(LocalizationPlaceholdersTest, Filling) {
    struct Case {
        const char* text;
        LocalizationArguments args;
        const char* expected;
    };
    // Unknown names, lone percent signs and an unclosed brace stay as written. Filled-in values
    // are not scanned again: with a set to "%{a}", the text "%{a}%{a}" comes out looking the same
    // instead of expanding forever. A doubled percent is no escape, so "%%{a}" with a set to 1
    // gives "%1".
    for (const auto& c : std::vector<Case>{
             {"Hello %{name}", {{"name", "Ada"}}, "Hello Ada"},
             {"Hello %{nobody}", {{"name", "Ada"}}, "Hello %{nobody}"},
             {"100%", {{"name", "Ada"}}, "100%"},
             {"%x", {{"name", "Ada"}}, "%x"},
             {"%{open", {{"open", "no"}}, "%{open"},
             {"%{a}%{a}", {{"a", "%{a}"}}, "%{a}%{a}"},
             {"%{}", {{"", "empty"}}, "empty"},
             {"%%{a}", {{"a", "1"}}, "%1"},
             {"Hello %{name}", {}, "Hello %{name}"},
         })
        EXPECT_EQ(fillPlaceholders(c.text, c.args), c.expected) << c.text;
}

TEST(LocalizationDevicePhrasesTest, Table) {
    struct Case {
        const char* key;
        L language;
        const char* kind;
        DevicePhrases expected;
    };
    // The first phrase of each expected pair fills %{device} and the second %{Device}. The first
    // follows the grammar of the sentence under that key, so German gives "des MacBook" for one
    // key and "einen iMac" for another. A key without a rule of its own, such as x.none, gets the
    // plain article in English, and Chinese takes the bare name.
    for (const auto& c : std::vector<Case>{
             {"x.none", L::english, "iMac", {"the iMac", "The iMac"}},
             {"x.none", L::english, "MacBook", {"the MacBook", "The MacBook"}},
             {"sender.cable.noPeer", L::english, "iMac", {"iMac", "iMac"}},
             {"sender.discovery_hint", L::english, "MacBook", {"a MacBook", "The MacBook"}},
             {"sender.home.imacs", L::english, "iMac", {"iMacs", "The iMac"}},
             {"sender.home.imacs", L::german, "iMac", {"iMacs", "Der iMac"}},
             {"sender.home.imacs", L::french, "iMac", {"iMac", "L\u2019iMac"}},
             {"sender.home.imacs", L::italian, "iMac", {"iMac", "L\u2019iMac"}},
             {"sender.cable.noReceiver", L::german, "MacBook", {"das MacBook", "Das MacBook"}},
             {"sender.v4.km_imac", L::german, "MacBook", {"des MacBook", "Das MacBook"}},
             {"sender.tooltip.top_bar", L::german, "iMac", {"einen iMac", "Der iMac"}},
             {"sender.mode_line_4", L::german, "iMac", {"Der iMac", "Der iMac"}},
             {"sender.toggle.large_cursor", L::french, "iMac", {"sur l\u2019iMac", "L\u2019iMac"}},
             {"sender.toggle.large_cursor", L::french, "MacBook", {"sur le MacBook", "Le MacBook"}},
             {"sender.label.receiver_ip", L::italian, "iMac", {"dell\u2019iMac", "L\u2019iMac"}},
             {"sender.toggle.stream_audio", L::italian, "MacBook", {"al MacBook", "Il MacBook"}},
             {"sender.toggle.large_cursor", L::chinese, "iMac", {"iMac", "iMac"}},
         })
        EXPECT_EQ(devicePhrases(c.key, c.language, c.kind), c.expected) << c.key;
}

TEST_F(LocalizationStoreTest, DevicePlaceholdersAreFilledUnlessGiven) {
    write("en.json", R"({"x.open":"Open %{device}","sender.cable.noPeer":"%{Device}: %{device}","x.both":"%{Device}, %{device}"})");
    write("fr.json", R"({"sender.toggle.large_cursor":"%{Device} / %{device}"})");
    auto s = store();
    EXPECT_EQ(s.text("x.open", L::english), "Open the iMac");
    // The deviceKind argument picks the kind that the phrases are built from; without it the kind
    // is iMac.
    EXPECT_EQ(s.text("x.open", L::english, {{"deviceKind", "MacBook"}}), "Open the MacBook");
    EXPECT_EQ(s.text("sender.cable.noPeer", L::english), "iMac: iMac");
    EXPECT_EQ(s.text("sender.toggle.large_cursor", L::french), "L\u2019iMac / sur l\u2019iMac");
    // A caller's own device argument wins over the computed phrase, while %{Device} in the same
    // text is still filled from the rules.
    EXPECT_EQ(s.text("x.both", L::english, {{"device", "mine"}}), "The iMac, mine");
}

TEST(LocalizationSharedStoreTest, RealTablesHoldEveryKeyInAllFiveLanguages) {
    const std::filesystem::path resources = tarnwick::testing::inSource("resources");
    auto english = readLocalizationTable(resources / "en.json");
    // The loops below dereference the table, so a failed read has to end the test here.
    ASSERT_TRUE(english);
    for (auto language : allDisplaySenderLanguages()) {
        auto table = readLocalizationTable(resources / (std::string(languageCode(language)) + ".json"));
        ASSERT_TRUE(table) << languageCode(language);
        // The keys are compared in both directions: this loop finds keys a language lacks, the
        // next one finds leftovers that English no longer has.
        for (const auto& [key, text] : *english) EXPECT_TRUE(table->contains(key)) << languageCode(language) << " " << key;
        for (const auto& [key, text] : *table) EXPECT_TRUE(english->contains(key)) << languageCode(language) << " " << key;
    }
    EXPECT_EQ(localizedTitle(DisplayCaptureSource::extendedDesktop, L::english), "Extended desktop");
    EXPECT_EQ(LocalizationStore::shared().text("sender.pairing.blocked.forget", L::german, {{"name", "Atelier"}}),
              "Atelier entfernen");
}

// Every text key the code names (a literal "sender.…", "common.…" or
// "receiver.…" in any source of the program) is in all five tables, so no
// view ever shows a key's marker instead of its text. Not keys: the
// localisation store's phrase rules (they name keys of any table version),
// the automatic configuration's receiver facts, and the names below.
TEST(LocalizationSharedStoreTest, EveryTextKeyTheCodeNamesIsInAllFiveTables) {
    namespace fs = std::filesystem;
    const fs::path root = tarnwick::testing::sourceFolder();
    const std::set<std::string> notKeys = {
        "sender.home.share_radio",  // the keyboard page's radio group, by its accessible identifier
    };
    // Paths are compared as they are spelled, so these are built from the same root that the
    // directory walk starts from.
    const std::set<fs::path> skipped = {root / "DisplayShared/LocalizationStore.cpp", root / "autoconfig/AutoConfigField.cpp"};
    // The quotes around the group make it match whole literals only. The last character must be a
    // letter or digit, so a prefix ending in a dot or underscore, which code completes at run
    // time, is not taken for a key. The raw string needs its own delimiter because the pattern
    // itself contains a bracket followed by a quote.
    const std::regex key(R"re("((?:sender|common|receiver)\.[A-Za-z0-9_.]*[A-Za-z0-9])")re");
    // emplace keeps the first entry, so a key used in several files is reported with whichever
    // file was read first.
    std::map<std::string, std::string> named;  // key → a file that names it
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string area = entry.path().filename().string();
        // Only folders directly under the root are entered. Tests are left out because they name
        // made-up keys too.
        if (!entry.is_directory() || area == "tests" || area == "build" || area.starts_with(".")) continue;
        for (const auto& file : fs::recursive_directory_iterator(entry.path())) {
            const auto extension = file.path().extension();
            if (!file.is_regular_file() || (extension != ".cpp" && extension != ".hpp") || skipped.count(file.path()))
                continue;
            // The regex iterators point into this string, so it must stay alive for the whole
            // loop.
            const std::string text = tarnwick::testing::readFile(file.path());
            for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it)
                if (!notKeys.count((*it)[1])) named.emplace((*it)[1], fs::relative(file.path(), root).string());
        }
    }
    // Without this floor, a scan that matched nothing would leave the map empty and the checks
    // below would pass without testing anything.
    EXPECT_GT(named.size(), 500u) << "the sources were read";
    for (auto language : allDisplaySenderLanguages()) {
        auto table = readLocalizationTable(root / "resources" / (std::string(languageCode(language)) + ".json"));
        ASSERT_TRUE(table) << languageCode(language);
        for (const auto& [name, file] : named)
            EXPECT_TRUE(table->contains(name)) << languageCode(language) << " has no " << name << " (named in " << file << ")";
    }
}

// This computer runs Linux: no text calls it a Mac ("iMac" and "MacBook" name
// the receiver and stay).
TEST(LocalizationSharedStoreTest, NoTextCallsThisComputerAMac) {
    const std::filesystem::path resources = tarnwick::testing::inSource("resources");
    // Mac or Macs counts only when no letter touches it. In "iMac" the i before it prevents a
    // match, and in "MacBook" the B after it does.
    const std::regex mac("(^|[^A-Za-z])Macs?([^A-Za-z]|$)");
    for (auto language : allDisplaySenderLanguages()) {
        auto table = readLocalizationTable(resources / (std::string(languageCode(language)) + ".json"));
        ASSERT_TRUE(table) << languageCode(language);
        for (const auto& [key, text] : *table)
            EXPECT_FALSE(std::regex_search(text, mac)) << languageCode(language) << " " << key << ": " << text;
    }
}

TEST(LocalizationSharedStoreTest, PictureQualityKeysHaveTextsInEveryLanguage) {
    // The keys the live metrics hand the home window, from excellent to struggling.
    for (int cadence : {98, 95, 50}) {
        auto key = SessionLiveMetrics::pictureQualityKey(cadence, 60, 60.0);
        ASSERT_TRUE(key) << cadence;
        for (auto language : allDisplaySenderLanguages()) {
            const std::string text = LocalizationStore::shared().text(*key, language);
            // The marker appears only when English lacks the key as well, so a text borrowed from
            // English passes here; the comparison of all tables above catches that case.
            EXPECT_EQ(text.find("[["), std::string::npos) << languageCode(language) << " " << *key;
        }
    }
}

TEST(LocalizationSharedStoreTest, ConcurrentFirstLookupsAgree) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them. The results are read only after every join.
    std::vector<std::string> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[i] = localizedTitle(DisplayCaptureSource::desktopMirror, L::italian); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "Duplica scrivania");
}

TEST(LocalizationSharedStoreTest, BoundLookupUsesItsLanguage) {
    // The language is fixed when the lookup is made, so callers pass just a key and arguments.
    auto lookup = textLookup(L::french);
    EXPECT_EQ(lookup("sender.pairing.blocked.forget", {{"name", "Atelier"}}), "Oublier Atelier");
    EXPECT_EQ(lookup("sender.setup.action.retry", {}), "Réessayer");
}

}  // namespace

/*
 * Covers the texts, links and stored values behind the terms line, the About window and the app's
 * alerts, without opening a window. Text width, document folder and acceptance time are passed in
 * by the tests, so results do not depend on fonts, installed files or the clock.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/AboutModel.hpp"
#include "app/AppAlert.hpp"
#include "app/TarnTerms.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using TermsRun = TarnTerms::Run;

TEST(TarnTerms, SplitsTheSentenceIntoRuns) {
    // Titles go in with ordinary spaces and come back with no-break spaces, which keep a link's
    // words together on one line.
    const std::string nb = "\u00A0";
    const auto& terms = TarnTerms::termsURL();
    const auto& privacy = TarnTerms::privacyURL();
    // Empty stretches give no run: a sentence that starts or ends with a placeholder has no blank
    // text beside it, and "" gives no runs at all. Two adjacent placeholders stay two runs. Names
    // match by exact case, so "%{Terms}" and "%{x}" remain literal text in a single run.
    const struct {
        std::string sentence;
        std::vector<TermsRun> runs;
    } cases[] = {
        {"A %{terms} B %{privacy} C",
         {{"A ", std::nullopt},
          {"Terms" + nb + "of" + nb + "Use", terms},
          {" B ", std::nullopt},
          {"Privacy", privacy},
          {" C", std::nullopt}}},
        {"%{privacy} then %{terms}",
         {{"Privacy", privacy}, {" then ", std::nullopt}, {"Terms" + nb + "of" + nb + "Use", terms}}},
        {"ends %{privacy}", {{"ends ", std::nullopt}, {"Privacy", privacy}}},
        {"no placeholders here", {{"no placeholders here", std::nullopt}}},
        {"", {}},
        {"%{terms}%{terms}", {{"Terms" + nb + "of" + nb + "Use", terms}, {"Terms" + nb + "of" + nb + "Use", terms}}},
        {"%{Terms} %{x}", {{"%{Terms} %{x}", std::nullopt}}},
    };
    for (const auto& c : cases) EXPECT_EQ(TarnTerms::runs(c.sentence, "Terms of Use", "Privacy"), c.runs) << c.sentence;
    // Unlike empty plain text, an empty title still yields its link run.
    EXPECT_EQ(TarnTerms::runs("%{terms}", "", "p"), (std::vector<TermsRun>{{"", terms}}));
    EXPECT_TRUE(terms.ends_with("/terms"));
    EXPECT_TRUE(privacy.ends_with("/privacy"));
}

TEST(TarnTerms, LocalizedLineAndStore) {
    const auto line = TermsLine::localized(DisplaySenderLanguage::english);
    // Text, link, text, link, text. It must stop here on a mismatch, since runs 1 and 3 are
    // indexed next.
    ASSERT_EQ(line.runs.size(), 5u);
    EXPECT_EQ(line.runs[1].link, TarnTerms::termsURL());
    EXPECT_EQ(line.runs[3].link, TarnTerms::privacyURL());

    TarnTerms::Store store{UserDefaults::ephemeral()};
    EXPECT_EQ(store.acceptedVersion(), std::nullopt);
    store.recordAcceptance(TarnTerms::kVersionInForce, 1'790'000'000.0);
    // Key and version are spelled out rather than taken from constants, so changing either one
    // fails here.
    EXPECT_EQ(store.defaults->stringForKey("app.tarnwick.terms.acceptedVersion"), "2026-11-18");
    EXPECT_EQ(store.acceptedDate(), 1'790'000'000.0);
}

TEST(AboutModel, WidthFitsTheLinksAndIsAtLeast320) {
    using L = DisplaySenderLanguage;
    // Each of the five pieces rounds up to 11, and 5 * 11 + 44 = 99 is below the minimum, so 320
    // wins.
    EXPECT_EQ(AboutModel::width(L::english, [](std::string_view) { return 10.2; }), 320.0);
    // 3 titles and 2 dots, each 100.2 → 101, plus 44.
    EXPECT_EQ(AboutModel::width(L::english, [](std::string_view) { return 100.2; }), 5 * 101 + 44);
    // Here the width is 7 per byte, and each dot takes two bytes in UTF-8: 7 + 16 + 16 + 4 = 43
    // bytes, so 301 + 44 = 345, just above the minimum.
    EXPECT_EQ(AboutModel::width(L::english, [](std::string_view t) { return 7.0 * t.size(); }),
              std::max(320.0, 7.0 * (std::string("Website").size() + std::string("Get the iMac app").size() +
                                     std::string("Acknowledgements").size() + 2 * std::string("\u00B7").size()) +
                                  44));
}

TEST(AboutModel, AddressesOfSupportAndDocuments) {
    // Surrounding whitespace is trimmed and the scheme's case is kept as written. Other schemes,
    // or an address without a host, fall back to the default page.
    const struct {
        std::string entry;
        std::string support;
    } cases[] = {
        {"  https://help.example.com/tarnwick \n", "https://help.example.com/tarnwick"},
        {"HTTP://help.example.com", "HTTP://help.example.com"},
        {"file:///etc/passwd", "https://tarnwick.app/"},
        {"ftp://example.com", "https://tarnwick.app/"},
        {"https://", "https://tarnwick.app/"},
    };
    for (const auto& c : cases) EXPECT_EQ(AboutModel::supportURL({{"SupportURL", c.entry}}), c.support) << c.entry;
    EXPECT_EQ(AboutModel::supportURL({}), "https://tarnwick.app/");

    testing::TempDir dir;
    std::ofstream(dir / "eula.html") << "<p>licence</p>";
    // A document present in the folder is linked as a local file. The next one is not there, so
    // its name is appended to the support address instead.
    EXPECT_EQ(AboutModel::documentURL("eula", dir.path(), "https://x.example/help"),
              "file://" + (dir / "eula.html").string());
    EXPECT_EQ(AboutModel::documentURL("acknowledgements", dir.path(), "https://x.example/help"),
              "https://x.example/help/acknowledgements");
    // The base already ends in a slash, and it must not be doubled.
    EXPECT_EQ(AboutModel::documentURL("eula", std::nullopt, "https://tarnwick.app/"), "https://tarnwick.app/eula");
    const auto links = AboutModel::links(DisplaySenderLanguage::english, "https://x.example", std::nullopt);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[2], (AboutLink{"Acknowledgements", "https://x.example/acknowledgements"}));
}

TEST(AboutModel, Texts) {
    EXPECT_EQ(AboutModel::versionLine(DisplaySenderLanguage::english), "Version 1.0.2 (1000299)");
    EXPECT_EQ(AboutModel::appName(DisplaySenderLanguage::french), "Tarnwick");
    EXPECT_EQ(AboutModel::stageLine(DisplaySenderLanguage::english, "seed"),
              "Your garden is a seed: it grows with every hour you stream.");
}

TEST(AppAlert, BuilderPutsEscapeOnTheLastOfSeveralButtons) {
    // A lone button gets no escape button. With several, it is the zero-based index of the last: 2
    // for three buttons.
    EXPECT_EQ(makeAppAlert("t", "b", {"OK"}).escapeButton, std::nullopt);
    EXPECT_EQ(makeAppAlert("t", "b", {"A", "B", "C"}).escapeButton, 2u);
    const auto restart = makeRestartLoginAlert(DisplaySenderLanguage::english);
    EXPECT_EQ(restart.title, "Restart your login");
    EXPECT_EQ(restart.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(restart.style, AppAlertStyle::informational);
}

}  // namespace
}  // namespace tarnwick

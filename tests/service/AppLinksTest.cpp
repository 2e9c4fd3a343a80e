// Web links with their overrides, the cables help queries, and the capture profile.
#include <gtest/gtest.h>

#include "service/AppLinks.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

using namespace tarnwick;

namespace {
// Builds links whose lookup reads a fixed map instead of real settings. A key that isn't in the
// map gives nullopt, so withEntries({}) stands for an app with no overrides.
AppLinks withEntries(std::map<std::string, std::string> entries) {
    AppLinks links;
    // Captures the map by value: the lookup lives on in the returned links, long after the
    // parameter is gone.
    links.entries = [entries](const std::string& key) -> std::optional<std::string> {
        auto it = entries.find(key);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    };
    return links;
}
}  // namespace

TEST(AppLinks, WebAddressesAndOverrides) {
    EXPECT_EQ(webURL(std::string("  HTTPS://help.example.org/x  "))->text(), "https://help.example.org/x");
    for (const auto* bad : {"ftp://example.org", "https://", "mailto:a@b", "not a url", "https:///path"})
        EXPECT_EQ(webURL(std::string(bad)), std::nullopt) << bad;
    EXPECT_EQ(withEntries({}).receiverDownloadURL().text(), "https://tarnwick.app/imac");
    EXPECT_EQ(withEntries({{"SupportURL", " https://support.example.org "}}).receiverDownloadURL().text(),
              "https://support.example.org");
    EXPECT_EQ(withEntries({{"SupportURL", "ftp://x"}, {"ReceiverDownloadURL", "https://dl.example.org/imac"}})
                  .receiverDownloadURL()
                  .text(),
              "https://dl.example.org/imac");
}

TEST(AppLinks, CablesHelpQueries) {
    auto links = withEntries({});
    EXPECT_EQ(links.cablesHelpURL(std::string("iMac19,1"), "Mac14,2", "main").text(),
              "https://tarnwick.app/cables?imac=iMac19,1&mac=Mac14,2&from=main");
    // A model that doesn't fit the pattern drops the whole imac item rather than being escaped,
    // and the rest of the query stays.
    for (const auto* bad : {"iMac 19,1", "19,1", "iMac19,1x"})
        EXPECT_EQ(links.cablesHelpURL(std::string(bad), "Mac14,2", "main").text(),
                  "https://tarnwick.app/cables?mac=Mac14,2&from=main")
            << bad;
    EXPECT_EQ(links.iMacCablesURL(std::nullopt).text(), "https://tarnwick.app/cables");
    EXPECT_EQ(links.iMacCablesURL(std::string(" iMac20,2 ")).text(), "https://tarnwick.app/cables?imac=iMac20,2");
    // Here the imac item is kept even when empty, and its text is escaped: "a&b=c" becomes
    // a%26b%3Dc, while the comma in Mac14,2 stays bare.
    EXPECT_EQ(links.setupCablesURL("", "Mac14,2", "setup").text(), "https://tarnwick.app/cables?imac=&mac=Mac14,2&from=setup");
    EXPECT_EQ(links.setupCablesURL("a&b=c", "M", "setup").text(), "https://tarnwick.app/cables?imac=a%26b%3Dc&mac=M&from=setup");
}

TEST(AppLinks, ApplyingAProfileStoresAllThreeEvenWhenEqual) {
    tarnwick::testing::ServiceFixture f;
    auto service = f.start();
    auto s = service->sessions.get()[0];
    int changes = 0;
    auto a = s->capture.capturePreset.subscribe([&](const auto&) { ++changes; });
    auto b = s->capture.captureSource.subscribe([&](const auto&) { ++changes; });
    auto c = s->capture.matchRenderToStream.subscribe([&](const auto&) { ++changes; });
    // The session gets back the profile just read from it, so no value differs and the
    // notifications can come only from the writes themselves.
    ProfileManager::apply(ProfileManager::capture(*s), *s);
    EXPECT_EQ(changes, 3);
}

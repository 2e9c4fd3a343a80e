/*
 * Checks how one TXT record and instance name become a sighting, and how the browser merges the
 * sightings it is fed. The first test is a table of raw records with the expected result, where
 * nullopt means the record is refused. The second drives a browser through a scripted source,
 * which captures the delivery callback on start so the test can push events by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "discovery/IMacSighting.hpp"
#include "discovery/TxtRecord.hpp"

using namespace tarnwick;

namespace {

// Builds the TXT wire form, one length byte before each entry: "txtvers=1" becomes 9 and then its
// nine characters. The length is cut to one byte, so an entry must stay within 255 characters.
Bytes txt(std::vector<std::string> entries) {
    Bytes out;
    for (const auto& e : entries) {
        out.push_back(static_cast<uint8_t>(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

class ScriptedSource : public IMacSightingSource {
public:
    // Set only between start and stop. Outside that span it is empty, and calling seen would throw
    // std::bad_function_call.
    std::function<void(const IMacSightingEvent&)> deliver;
    int starts = 0, stops = 0;
    void start(std::function<void(const IMacSightingEvent&)> d) override {
        ++starts;
        deliver = std::move(d);
    }
    void stop() override {
        ++stops;
        deliver = nullptr;
    }
    void seen(const std::string& instance, uint32_t interface, Bytes record) {
        deliver({IMacSightingEvent::Kind::seen, instance, interface, std::move(record)});
    }
};

}  // namespace

TEST(IMacSighting, NamesAreCleanedAndRecordsChecked) {
    struct Case {
        std::string instance;
        Bytes record;
        std::optional<IMacSighting> expected;
    };
    // A bad txtvers or an unusable name refuses the whole record, while a bad model or version
    // only empties that field: "iMac 19" with its space and a version of 33 characters both leave
    // "den" accepted. Keys match in any letter case, and the instance name stands in when there is
    // no computer entry.
    std::vector<Case> cases = {
        {"den", txt({"txtvers=1", "computer=Tarnwick Den iMac", "model=iMac19,1", "version=2.1.0-b+3"}),
         IMacSighting{"Den iMac", "iMac19,1", "2.1.0-b+3"}},
        {"Tarnwick", txt({"txtvers=1", "computer=tarnWICK"}), std::nullopt},
        {"den", txt({"computer=Den"}), std::nullopt},
        {"den", txt({"txtvers=0"}), std::nullopt},
        {"den", txt({"txtvers=1000"}), std::nullopt},
        {"den", txt({"txtvers=1a"}), std::nullopt},
        {"den", txt({"TXTVERS=2", "Model=iMac 19", "version=" + std::string(33, '1')}), IMacSighting{"den", "", ""}},
        {"a\xE2\x80\xAE" "b\tc", txt({"txtvers=1"}), IMacSighting{"abc", "", ""}},
        {std::string(64, 'x'), txt({"txtvers=1"}), std::nullopt},
        {"den", Bytes{5, 'a'}, std::nullopt},                       // runs past the end
        {"den", txt(std::vector<std::string>(17, "txtvers=1")), std::nullopt},  // too many entries
        {"den", txt({"=x", "txtvers=3", "txtvers=0"}), IMacSighting{"den", "", ""}},  // the first key wins
        {"den\xFF", txt({"txtvers=1"}), std::nullopt},                // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(makeSighting(c.instance, c.record), c.expected) << c.instance;
}

TEST(IMacSighting, BrowserKeepsOnePerInstanceAtMostSixteenWhileLooked) {
    auto source = std::make_shared<ScriptedSource>();
    auto browser = IMacSightingBrowser::make(source);
    browser->start(IMacSightingBrowser::Looker::walk);
    browser->start(IMacSightingBrowser::Looker::mainWindow);
    EXPECT_EQ(source->starts, 1);
    source->seen("den", 7, txt({"txtvers=1", "model=B"}));
    source->seen("den", 4, txt({"txtvers=1", "model=A"}));
    source->seen("attic", 4, txt({"txtvers=1", "computer=Zed"}));
    auto list = browser->sightings();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (IMacSighting{"Zed", "", ""}));
    EXPECT_EQ(list[1], (IMacSighting{"den", "A", ""}));  // from interface 4

    // Three entries are held already, so m0 to m12 fill the sixteen places and the rest find no
    // room. The limit counts an instance once per interface, but the list shows it once.
    for (int i = 0; i < 20; ++i) source->seen("m" + std::to_string(i), 1, txt({"txtvers=1"}));
    EXPECT_EQ(browser->sightings().size(), 15u);  // 16 entries: den twice, attic and 13 more
    // Removing den on interface 7 frees one entry, which makes room for m19. The entry for den on
    // interface 4 is a separate one.
    source->deliver({IMacSightingEvent::Kind::gone, "den", 7, {}});
    source->seen("m19", 1, txt({"txtvers=1"}));
    auto after = browser->sightings();
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const auto& s) { return s.name == "m19"; }));

    // The source runs until the last looker leaves; stopping also forgets what was seen.
    browser->removeLooker(IMacSightingBrowser::Looker::mainWindow);
    EXPECT_TRUE(browser->isRunning());
    browser->removeLooker(IMacSightingBrowser::Looker::walk);
    EXPECT_FALSE(browser->isRunning());
    EXPECT_EQ(source->stops, 1);
    EXPECT_TRUE(browser->sightings().empty());
}

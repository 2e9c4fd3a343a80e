// What the trackpad pair page shows in each situation, and that every text it
// names is in each language's table.

#include "ui/setup/SetupTrackpadPairContent.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tarnwick {
namespace {

using Content = SetupTrackpadPairContent;
using Situation = Content::Situation;
using A = Content::Action;
using State = SetupTrackpadPairState;
using Off = State::BluetoothOff;
using Device = PointerHomeNudge::Device;
using Method = PointerHomeNudge::ConnectionMethod;
using Follow = TrackpadFollowState;

// Shared state: echo adds to it in each test of this file, so it holds keys from tests that ran
// earlier in the same process until someone clears it.
std::set<std::string> looked;

// Echoes the key with its arguments, and notes every key looked up.
std::string echo(const std::string& key, const LocalizationArguments& args) {
    // Being a set, it counts a key once however many situations name it.
    looked.insert(key);
    std::string text = key;
    // A key with arguments comes out as one string, so a single comparison checks both: the paired
    // text with a name reads "sender.trackpad_follow.paired name=Ana".
    for (const auto& [name, value] : args) text += " " + name + "=" + value;
    return text;
}

// Fills the state in its declared order. The product name stays empty, so paired texts built from
// this state use the device word; a test that needs a name sets productName afterwards.
State state(Device device, Method method, Follow follow, bool notNow, std::optional<Off> off,
            TrackpadForwarding forwarding = TrackpadForwarding::smoothScrolling) {
    return {device, method, follow, std::nullopt, notNow, forwarding, off};
}

TEST(SetupTrackpadPairContentTest, EachSituationHasItsKeysArtAndButtons) {
    struct Case {
        const char* name;
        State state;
        Situation situation;
        std::string title, line, status, art;
        std::optional<Content::Button> ghost;
        Content::Button primary;
    };
    const std::string f = "sender.trackpad_follow.", t = "sender.setup.trackpad.";
    // Buttons compare by label and action together, so a right label on the wrong action still
    // fails a row.
    const Content::Button done{"sender.onboarding.done", A::done}, notNow{f + "not_now", A::notNow};
    // Rows that set several conditions at once fix the precedence: paired beats pairing later,
    // which beats Bluetooth off, which beats waiting. In the stays rows the line also follows the
    // forwarding: asToday expects trackpad_not_now_c, and smoothScrollingAndPinch expects
    // mouse_not_now_b. With Bluetooth off the trackpad's art is empty, as on its cable, even
    // though the method is still Bluetooth.
    const std::vector<Case> cases{
        {"waiting, trackpad over Bluetooth", state(Device::trackpad, Method::bluetooth, Follow::notPaired, false, {}),
         Situation::waiting, f + "trackpad_title", f + "trackpad_body", t + "trackpad_waiting", "bt", notNow, done},
        {"waiting, trackpad on its cable", state(Device::trackpad, Method::cable, Follow::notPaired, false, {}),
         Situation::waiting, f + "trackpad_title", f + "trackpad_body", t + "trackpad_waiting", "", notNow, done},
        {"waiting, mouse", state(Device::mouse, Method::bluetooth, Follow::notPaired, false, {}), Situation::waiting,
         f + "mouse_title", f + "mouse_body", t + "mouse_waiting", "mouse", notNow, done},
        {"Bluetooth off here: the trackpad shows its cable", state(Device::trackpad, Method::bluetooth, Follow::notPaired, false, Off::mac),
         Situation::bluetoothOff, f + "bluetooth_mac_title", f + "bluetooth_mac_body", f + "bluetooth_mac_status", "", notNow,
         {f + "bluetooth_mac_open", A::openBluetoothSettings}},
        {"Bluetooth off on the iMac", state(Device::mouse, Method::bluetooth, Follow::notPaired, false, Off::imac),
         Situation::bluetoothOff, f + "bluetooth_imac_title", f + "bluetooth_imac_body", f + "bluetooth_imac_status", "mouse",
         notNow, {f + "bluetooth_imac_show", A::showOnIMac}},
        {"pairing later wins over Bluetooth off",
         state(Device::trackpad, Method::bluetooth, Follow::notPaired, true, Off::mac, TrackpadForwarding::asToday),
         Situation::stays, t + "trackpad_stays", f + "trackpad_not_now_c", t + "trackpad_status", "stay",
         Content::Button{t + "back", A::back}, done},
        {"pairing later, mouse, pinch too",
         state(Device::mouse, Method::cable, Follow::notPaired, true, {}, TrackpadForwarding::smoothScrollingAndPinch),
         Situation::stays, t + "mouse_stays", f + "mouse_not_now_b", t + "mouse_status", "stay",
         Content::Button{t + "back", A::back}, done},
        {"paired wins over pairing later and Bluetooth off", state(Device::trackpad, Method::cable, Follow::onIMac, true, Off::imac),
         Situation::paired, f + "trackpad_title", f + "trackpad_body", f + "paired name=" + t + "trackpad_name", "ok",
         std::nullopt, done},
        {"every state but not paired counts as paired", state(Device::mouse, Method::bluetooth, Follow::switchFailed, false, {}),
         Situation::paired, f + "mouse_title", f + "mouse_body", f + "paired name=" + t + "mouse_name", "ok", std::nullopt, done},
    };
    for (const Case& c : cases) {
        // The swipe key reaches the tips of the paired page, which this test does not compare.
        const Content content = Content::make(c.state, "option", echo);
        EXPECT_EQ(content.situation, c.situation) << c.name;
        EXPECT_EQ(content.title, c.title) << c.name;
        EXPECT_EQ(content.line, c.line) << c.name;
        EXPECT_EQ(content.status, c.status) << c.name;
        EXPECT_EQ(content.artKind, c.art) << c.name;
        EXPECT_EQ(content.ghost, c.ghost) << c.name;
        EXPECT_EQ(content.primary, c.primary) << c.name;
        EXPECT_EQ(content.footer, t + "last_step") << c.name;
        const bool stays = c.situation == Situation::stays;
        EXPECT_EQ(content.tall, stays) << c.name;
        // Compared as exact doubles, so the content must hold these very values and not a sum that
        // comes close.
        EXPECT_EQ(content.artHeight, stays ? 88.4 : 78) << c.name;
    }
}

// Covers the parts that differ between situations and that the table above leaves out: steps,
// link, spinner, tone, spacing, note and tips.
TEST(SetupTrackpadPairContentTest, TheExtraBlockOfEachSituation) {
    const std::string f = "sender.trackpad_follow.", p = "sender.pointer_home.";
    const Content waitingCable = Content::make(state(Device::trackpad, Method::cable, Follow::notPaired, false, {}), "", echo);
    // The first two steps are borrowed from the pointer_home texts and the third comes from
    // trackpad_follow; over Bluetooth all three are borrowed.
    EXPECT_EQ(waitingCable.steps, (std::vector<std::string>{p + "step_1", p + "step_2", f + "step_3"}))
        << "the cable's last step is the page's own";
    // The link offers the other connection method, so its label depends on the method now shown
    // while its action stays swapMethod.
    EXPECT_EQ(waitingCable.link, (Content::Button{p + "cable_alternate", A::swapMethod}));
    EXPECT_TRUE(waitingCable.spinner);
    EXPECT_EQ(waitingCable.tone, Content::Tone::standard);
    EXPECT_EQ(waitingCable.spacing, 8.8);
    EXPECT_FALSE(waitingCable.note);
    EXPECT_TRUE(waitingCable.tips.empty());

    const Content waitingAir = Content::make(state(Device::trackpad, Method::bluetooth, Follow::notPaired, false, {}), "", echo);
    EXPECT_EQ(waitingAir.steps, (std::vector<std::string>{p + "bluetooth_step_1", p + "bluetooth_step_2", p + "bluetooth_step_3"}));
    EXPECT_EQ(waitingAir.link, (Content::Button{p + "bluetooth_alternate", A::swapMethod}));

    // The method is still the cable here, yet steps and link must be gone: the Bluetooth trouble
    // takes their place, with a note that gives the path to the setting.
    const Content off = Content::make(state(Device::trackpad, Method::cable, Follow::notPaired, false, Off::imac), "", echo);
    EXPECT_EQ(off.tone, Content::Tone::bad);
    EXPECT_FALSE(off.spinner);
    EXPECT_EQ(off.note, f + "bluetooth_imac_path");
    EXPECT_TRUE(off.steps.empty());
    EXPECT_FALSE(off.link);

    const Content later = Content::make(state(Device::mouse, Method::cable, Follow::notPaired, true, {}), "", echo);
    EXPECT_EQ(later.tone, Content::Tone::standard);
    EXPECT_FALSE(later.spinner);
    EXPECT_EQ(later.spacing, 10.4);
    EXPECT_EQ(later.note, f + "pair_later");

    // onThisMac counts as paired just as onIMac does in the table above. The swipe key "control"
    // must arrive in the first tip as key=Ctrl.
    const Content paired = Content::make(state(Device::trackpad, Method::cable, Follow::onThisMac, false, {}), "control", echo);
    EXPECT_EQ(paired.tone, Content::Tone::ok);
    EXPECT_FALSE(paired.note);
    EXPECT_FALSE(paired.link);
    // Stops the test here when the count is wrong, because the lines below index into the list.
    ASSERT_EQ(paired.tips.size(), 2u);
    EXPECT_EQ(paired.tips[0], (Content::Tip{Content::Tip::Glyph::display, "sender.setup.trackpad.desktop key=Ctrl",
                                            "sender.setup.trackpad.desktop_detail"}));
    EXPECT_EQ(paired.tips[1], (Content::Tip{Content::Tip::Glyph::keyboard, "sender.setup.trackpad.keyboard",
                                            "sender.setup.trackpad.keyboard_detail"}));
}

TEST(SetupTrackpadPairContentTest, ThePairedNameIsTrimmedOrTheDeviceWord) {
    struct Case {
        std::optional<std::string> product;
        std::string shown;
    };
    // The second name starts with a no-break space, two bytes in UTF-8, so trimming must know more
    // than ASCII blanks and still leave the curly apostrophe inside alone. Its literal is split
    // because the A of Ana is a hex digit and would otherwise join the escape before it. A name of
    // blanks alone counts as no name.
    const std::vector<Case> cases{
        {"  Magic Trackpad\n", "Magic Trackpad"},
        {"\xC2\xA0" "Ana\xE2\x80\x99s Trackpad\t", "Ana\xE2\x80\x99s Trackpad"},
        {" \n\t ", "sender.setup.trackpad.trackpad_name"},
        {"", "sender.setup.trackpad.trackpad_name"},
        {std::nullopt, "sender.setup.trackpad.trackpad_name"},
    };
    for (const Case& c : cases) {
        State s = state(Device::trackpad, Method::bluetooth, Follow::onIMac, false, {});
        s.productName = c.product;
        EXPECT_EQ(Content::make(s, "", echo).status, "sender.trackpad_follow.paired name=" + c.shown);
    }
}

TEST(SetupTrackpadPairContentTest, TheSwipeKeySignAndTheRawValues) {
    // The caps of this keyboard's keys the desktop swipe is held with.
    EXPECT_EQ(Content::keySign("command"), "Super");
    EXPECT_EQ(Content::keySign("control"), "Ctrl");
    // The match is exact: "Command" with a capital gets Alt, as do an empty and an unknown key.
    for (const char* other : {"option", "", "Command", "shift"}) EXPECT_EQ(Content::keySign(other), "Alt") << other;
    // Each value must survive being written out and read back, or a stored choice would change on
    // loading.
    for (auto f : {TrackpadForwarding::smoothScrolling, TrackpadForwarding::smoothScrollingAndPinch, TrackpadForwarding::asToday})
        EXPECT_EQ(trackpadForwardingFrom(toString(f)), f);
    EXPECT_FALSE(trackpadForwardingFrom("d"));
    // The enumerator's spelling is not its raw value, so it has to be refused like any unknown
    // word.
    EXPECT_FALSE(trackpadForwardingFrom("smoothScrolling"));
    EXPECT_EQ(State::bluetoothOffFrom("imac"), Off::imac);
    EXPECT_EQ(State::bluetoothOffFrom(State::toString(Off::mac)), Off::mac);
    EXPECT_FALSE(State::bluetoothOffFrom("iMac"));
}

TEST(SetupTrackpadPairContentTest, EveryKeyTheSituationsNameIsInEveryLanguage) {
    // Drops the keys other tests looked up, so the count and the table check below rest on this
    // test's own calls.
    looked.clear();
    for (Device device : {Device::trackpad, Device::mouse})
        for (Method method : {Method::cable, Method::bluetooth})
            for (auto forwarding : {TrackpadForwarding::smoothScrolling, TrackpadForwarding::smoothScrollingAndPinch,
                                    TrackpadForwarding::asToday}) {
                for (std::optional<Off> off : {std::optional<Off>(), std::optional<Off>(Off::mac), std::optional<Off>(Off::imac)}) {
                    for (bool notNow : {false, true}) {
                        // The result is dropped on purpose; the call is made for the keys echo
                        // records. For each device, method and forwarding this inner pair of loops
                        // runs 3 × 2 = 6 times, 72 in all.
                        Content::make(state(device, method, Follow::notPaired, notNow, off, forwarding), "", echo);
                    }
                }
                // No product name is set, so the device word's own key is looked up as well.
                Content::make(state(device, method, Follow::onIMac, false, {}, forwarding), "", echo);
            }
    // Guards the loops above: with few or no keys gathered, the check of each table would pass
    // without proving anything.
    EXPECT_GE(looked.size(), 45u);
    for (auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german, DisplaySenderLanguage::french,
                          DisplaySenderLanguage::italian, DisplaySenderLanguage::chinese}) {
        // Declared inside the loop so that a language without a readable file cannot pass on the
        // table of the language before it.
        std::optional<std::unordered_map<std::string, std::string>> table;
        for (const auto& file : LocalizationStore::defaultCandidates(languageCode(language))) {
            // The assignment is meant: the first candidate that can be read is used and the rest
            // are not tried.
            if ((table = readLocalizationTable(file))) break;
        }
        // Must stop the test, since the next line reads through the optional.
        ASSERT_TRUE(table) << languageCode(language);
        for (const auto& key : looked) EXPECT_TRUE(table->contains(key)) << languageCode(language) << " " << key;
    }
}

}  // namespace
}  // namespace tarnwick

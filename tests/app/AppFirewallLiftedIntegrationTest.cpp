// A firewall's refusal through `tarnwick` as a person meets it, read aloud
// over AT-SPI on a desktop with openbox, a tray and the receiver peer: this
// computer's firewall refuses the dial (an output rule of the test's own
// network answers TCP port 54321 "administratively prohibited"), and the
// panel's card and the iMac's status page name it. Then the rule is lifted
// while the receiver is stopped: the card's Try Again dials, the connection
// is refused, and from that answer on no window names a firewall any more:
// the panel offers the setup check after the failed retry, and the status
// page says the connection was refused. Pictures and trees go to
// test-artifacts/firewall-lifted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ReadAloudSteps.hpp"
#include "tests/support/TextTail.hpp"
#include "ui/panel/PanelBody.hpp"
#include "ui/panel/PanelCards.hpp"
#include "ui/panel/PanelCopy.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

bool nft(const std::string& arguments) { return std::system(("nft " + arguments + " 2>/dev/null").c_str()) == 0; }

// The last line of the app's log that begins with `prefix`, from `from` on; empty when there is none.
std::string lastLine(const ReadAloudRig& rig, const std::string& prefix, size_t from = 0) {
    return lastLineFrom(rig.app->standardError(), prefix, from);
}

// Whether `window`'s tree says `words` anywhere (whole or inside a longer name).
bool treeSays(ReadAloudRig& rig, xcb_window_t window, const std::string& words) {
    return findNode(rig, window, [&](const AccessibleNode& n) {
               return spokenForm(n.name).find(spokenForm(words)) != std::string::npos;
           }).has_value();
}

TEST(AppFirewallLifted, TheFirewallsWordsGoOnceADialIsAnsweredWithoutItsRule) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ReadAloudRig rig("firewall-lifted");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    if (!hasProgram("nft")) GTEST_SKIP() << "nft is not installed";
    rig.startDesktop();
    if (HasFatalFailure()) return;
    if (!nft("add table inet tw-lifted") || !nft("'add chain inet tw-lifted out { type filter hook output priority 0; }'") ||
        !nft("add rule inet tw-lifted out tcp dport 54321 reject with icmpx type admin-prohibited"))
        GTEST_SKIP() << "nftables is not usable here";
    struct Lift {
        ~Lift() { nft("delete table inet tw-lifted"); }
    } lift;
    rig.startPeer();
    if (HasFatalFailure()) return;
    rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)}});
    rig.startReadApp({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rig.app->waitForError("connect: blocked by this computer's rules (a firewall or a security rule)", 20s))
        << rig.tail();
    ASSERT_TRUE(rig.app->waitForError("connect: given up while rules refuse the path", 15s)) << rig.tail();

    // Refused: the iMac's status page and the panel's card name the firewall.
    const std::string firewallLine = say("sender.setup.v2.local_network_off");
    const std::string firewallGroup = "A firewall refuses the connection.";
    ASSERT_NE(say("sender.home.local_network_denied").find(firewallGroup), std::string::npos);
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles() << rig.tail();
    ASSERT_TRUE(rig.person->clickIn(*main, 100, 173));  // the iMac in the sidebar: its status page
    std::this_thread::sleep_for(1500ms);
    rig.hear(*main, "status-page-refused", {{firewallLine}, {firewallGroup, true}});
    const PanelCopy copy(kReadLanguage);
    const auto card = panelCard(PanelBody{PanelBody::Kind::localNetwork, std::nullopt}, copy, {});
    ASSERT_TRUE(card);
    const auto panel = rig.openPanel();
    ASSERT_TRUE(panel) << rig.tail();
    std::this_thread::sleep_for(700ms);
    rig.hear(*panel, "panel-refused", {{card->title}, {card->detail}, {card->button}, {copy.attention}});

    // The rule lifted while the receiver is stopped; Try Again dials and the connection is refused.
    rig.peer->stop();
    ASSERT_TRUE(nft("delete table inet tw-lifted"));
    const size_t lifted = rig.app->standardError().size();
    ASSERT_TRUE(pressNamed(rig, *panel, "push button", card->button)) << "no Try Again on the firewall card\n" << rig.tail();
    ASSERT_TRUE(rig.waitFor([&] { return rig.app->standardError().find("connect: failed \u2014 ", lifted) != std::string::npos; },
                            10s))
        << "Try Again did not dial, or its dial was not refused\n" << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("connect: blocked by", lifted), std::string::npos) << rig.tail();

    // The panel: a card for the refused dial, with no firewall on it.
    const std::string cardLine = "[panel] the card reads ";
    ASSERT_TRUE(rig.waitFor([&] { return !lastLine(rig, cardLine, lifted).empty(); }, 10s)) << rig.tail();
    std::this_thread::sleep_for(1500ms);  // the panel's rebuild each second has come
    const std::string nowReads = lastLine(rig, cardLine, lifted);
    EXPECT_EQ(nowReads.find(card->title), std::string::npos) << nowReads;
    EXPECT_TRUE(rig.waitFor([&] { return !treeSays(rig, *panel, card->title); }, 5s))
        << "the panel still names the firewall\n" << rig.tail();
    EXPECT_FALSE(treeSays(rig, *panel, card->detail));
    // Its Try Again has failed once: the card offers the setup check.
    rig.hear(*panel, "panel-refused-without-rule",
             {{say("sender.panel.still_no_picture")}, {say("sender.panel.setup_check_advice")},
              {say("sender.panel.run_setup_check")}});

    // The status page and the window's heading name no firewall either.
    EXPECT_TRUE(rig.waitFor([&] { return !treeSays(rig, *main, firewallGroup); }, 5s))
        << "the status page still names the firewall\n" << rig.tail();
    EXPECT_FALSE(treeSays(rig, *main, firewallLine));
    EXPECT_EQ(lastLine(rig, "[home] the heading reads ").find(firewallLine), std::string::npos)
        << lastLine(rig, "[home] the heading reads ");
    rig.hear(*main, "status-page-refused-without-rule", {{"(Connection refused)", true}});
}

}  // namespace

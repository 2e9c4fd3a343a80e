/*
 * Checks what the setup pages say and what their buttons do. The first part fills a page state, by
 * hand or from a walk, and compares the title, body, pill and buttons worked out from it, mostly
 * by translation key. The translation test then gathers keys from those same functions and looks
 * them up in the language files. The last part builds a real walk with hooks that count calls,
 * performs page actions on it and reads back the step, the counters and the stored defaults.
 */
#include "ui/setup/SetupPageModel.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/BuildTree.hpp"
#include "ui/setup/SetupPageActions.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

using PairCase = SetupAssistant::PairPage::Case;
using Failure = SetupAssistant::PairingFailure;
using CableStep = SetupAssistant::CableStep;
using A = SetupPageAction;

// The two names differ on purpose: an expected Studio or Den shows which of the two fields a text
// was filled from.
SetupPageState at(int step) {
    SetupPageState s;
    s.step = step;
    s.imacDisplayName = "Studio";
    s.pairedIMacName = "Den";
    return s;
}

// The walk's names for the iMac: the name it found the iMac under, else the
// pairing's name, never an address.
TEST(SetupPageModel, TheIMacsNamesPreferTheFoundNameThenThePairingsName) {
    struct Case {
        std::optional<std::string> found, paired;
        std::string name;
    };
    // An address is not shown as a name, and it also keeps the pairing's name from being used: the
    // third row has Den at hand and still gives iMac.
    const Case cases[] = {{"Loft", "Den", "Loft"},
                          {std::nullopt, "Den", "Den"},
                          {"169.254.10.2", "Den", "iMac"},
                          {std::nullopt, std::nullopt, "iMac"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found.value_or("-") + " / " + c.paired.value_or("-"));
        SetupAssistantHooks hooks;
        // Defaults that live in memory for this walk alone, so a case starts without stored
        // answers from the user or from the case before.
        hooks.defaults = UserDefaults::ephemeral();
        SetupAssistant walk(hooks, std::nullopt);
        walk.imacName = c.found;
        walk.pairedReceiverName = c.paired;
        const auto state = SetupPageState::of(walk, walk.step);
        EXPECT_EQ(state.imacDisplayName, c.name);
        EXPECT_EQ(state.pairedIMacName, c.name);
    }
}

// The finish pill names the link the iMac is paired over: the Thunderbolt
// bridge or the USB cable while one is up without a fault, else no link; an
// encrypted link says so instead, and nothing paired gives no line.
TEST(SetupPageModel, TheFinishCaptionNamesTheLinkThePairedIMacIsOn) {
    struct Case {
        const char* name;
        bool paired;
        std::optional<std::string> pairedName, found;
        bool connected, usb;
        std::optional<CableGuide::Issue> issue;
        bool encrypted;
        std::optional<std::string> key;
        std::string shownName;
    };
    // Here the pairing's name comes first, the reverse of the test above: the first row has both
    // and shows Den. A cable with a fault loses its link wording, encryption replaces it, and a
    // paired iMac without any name gives no line at all.
    const Case cases[] = {
        {"bridge", true, "Den", "Loft", true, false, std::nullopt, false, "sender.setup.v2.paired_thunderbolt", "Den"},
        {"usb", true, "Den", std::nullopt, true, true, std::nullopt, false, "sender.setup.v2.paired_usb", "Den"},
        {"no cable", true, "Den", std::nullopt, false, false, std::nullopt, false, "sender.setup.v2.paired", "Den"},
        {"cable fault", true, "Den", std::nullopt, true, true, CableGuide::Issue::vpnBlocked, false,
         "sender.setup.v2.paired", "Den"},
        {"stored pairing only", false, "Den", std::nullopt, true, false, std::nullopt, false,
         "sender.setup.v2.paired_thunderbolt", "Den"},
        {"paired, found name", true, std::nullopt, "Loft", true, false, std::nullopt, false,
         "sender.setup.v2.paired_thunderbolt", "Loft"},
        {"paired by address", true, std::nullopt, "169.254.10.2", true, false, std::nullopt, false,
         "sender.setup.v2.paired_thunderbolt", "iMac"},
        {"not paired", false, std::nullopt, "Loft", true, false, std::nullopt, false, std::nullopt, ""},
        {"paired, no name", true, std::nullopt, std::nullopt, true, false, std::nullopt, false, std::nullopt, ""},
        {"encrypted", true, "Den", std::nullopt, true, false, std::nullopt, true, "sender.setup.v2.encrypted_link", "Den"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupAssistantHooks hooks;
        hooks.defaults = UserDefaults::ephemeral();
        // A lambda captures variables and not a struct's members, so the flag is copied to a local
        // first; captured by value, it stays valid however long the hook is kept.
        const bool encrypted = c.encrypted;
        hooks.isEncrypted = [encrypted] { return encrypted; };
        SetupAssistant walk(hooks, std::nullopt);
        walk.step = 7;
        walk.isPaired = c.paired;
        walk.pairedReceiverName = c.pairedName;
        walk.imacName = c.found;
        walk.cableConnected = c.connected;
        walk.cableIsUSB = c.usb;
        walk.cableIssue = c.issue;
        const auto caption = setupFinishCaption(SetupPageState::of(walk, 7));
        // Stops on a mismatch, so past the next line both the caption and the expected key are
        // known to hold a value.
        ASSERT_EQ(caption.has_value(), c.key.has_value());
        if (!caption) continue;
        EXPECT_EQ(caption->key, *c.key);
        EXPECT_EQ(caption->args, (LocalizationArguments{{"name", c.shownName}}));
    }
}

// No body means the page has none. An empty body means that the text was made already and has no
// key to translate.
struct TextCase {
    const char* name;
    SetupPageState state;
    std::string title;
    LocalizationArguments titleArgs;
    std::optional<std::string> body;
};

std::vector<TextCase> textCases() {
    // Starts from the common state and applies one row's change, so a row shows just what makes it
    // special. The parameter is generic to let the short lambdas in the table use auto.
    auto with = [](int step, auto change) {
        SetupPageState s = at(step);
        change(s);
        return s;
    };
    return {
        {"welcome", at(0), "sender.setup.v2.welcome_title", {}, "sender.setup.v2.welcome_body"},
        {"recording on", at(1), "sender.setup.v2.screen_rec_on", {}, std::nullopt},
        {"recording restart", with(1, [](auto& s) { s.screenRecording = SetupScreenRecordingPage::restart; }),
         "sender.setup.problem.restart", {}, "sender.setup.v2.restart_body"},
        {"keyboard allowed", at(2), "sender.setup.v2.kbd_ready_title", {}, std::nullopt},
        {"keyboard neither", with(2, [](auto& s) { s.keyboard = SetupKeyboardPage::neither; }),
         "sender.setup.v2.kbd_title", {}, "sender.setup.v2.kbd_body"},
        {"looking", with(3, [](auto& s) { s.imacDiscoveryElapsed = 19.9; }), "sender.setup.v2.imac_ready_title", {},
         "sender.setup.v2.imac_ready_body"},
        {"still looking at 20 s", with(3, [](auto& s) { s.imacDiscoveryElapsed = 20.0; }),
         "sender.setup.problem.discovery", {}, "sender.setup.v2.discovery_body"},
        {"not found at once", with(3, [](auto& s) { s.receiverNotFound = true; }), "sender.setup.problem.discovery", {},
         "sender.setup.v2.discovery_body"},
        {"found wins", with(3, [](auto& s) { s.imacName = "Loft"; s.imacDiscoveryElapsed = 30; }),
         "sender.onboarding.found", {{"name", "Loft"}}, std::nullopt},
        {"local network", with(4, [](auto& s) { s.cableStep = CableStep::localNetworkDenied; }),
         "sender.setup.v2.local_network_title", {{"brand", "Tarnwick"}}, "sender.setup.v2.local_network_body"},
        {"held cable reads waiting", with(4, [](auto& s) { s.cableStep = CableStep::badCable; s.cableAnswerHeld = true; }),
         "sender.setup.v2.cable_title", {}, "sender.setup.v2.cable_body"},
        {"connected usb", with(4, [](auto& s) { s.cableStep = CableStep::connected; s.cableIsUSB = true; }),
         "sender.setup.v2.connected_usb", {}, std::nullopt},
        {"cable code", with(4, [](auto& s) { s.cableCodeOffered = true; }), "sender.setup.v2.cable_code_title",
         {{"name", "Den"}}, "sender.setup.v2.cable_code_body"},
        {"pair code", with(5, [](auto& s) { s.pairPage = {PairCase::code, "123456", {}}; }), "sender.setup.v2.pair_title", {},
         "sender.setup.v2.pair_code_body"},
        {"pair refused", with(5, [](auto& s) { s.pairPage = {PairCase::failed, "", Failure::imacRefused}; }),
         "sender.setup.v2.pair_refused_title", {{"name", "Studio"}}, "sender.setup.v2.pair_refused_body"},
        {"pair unreachable", with(5, [](auto& s) { s.pairPage = {PairCase::failed, "", Failure::unreachable}; }),
         "sender.panel.cant_reach", {{"device", "Studio"}}, "sender.panel.cant_reach_body"},
        {"pair unreachable, a firewall refuses",
         with(5, [](auto& s) {
             s.pairPage = {PairCase::failed, "", Failure::unreachable};
             // The same failure as in the row above, but a known cause takes over: the page names
             // the firewall instead of an iMac that cannot be reached.
             s.cableStep = CableStep::localNetworkDenied;
         }),
         "sender.setup.v2.local_network_title", {{"brand", "Tarnwick"}}, "sender.setup.v2.local_network_body"},
        {"pair unreachable, a VPN refuses",
         with(5, [](auto& s) {
             s.pairPage = {PairCase::failed, "", Failure::unreachable};
             s.cableStep = CableStep::vpnBlocked;
             // The name goes into the title's arguments. The body key is empty, since the VPN's
             // sentence is a finished text.
             s.vpnName = "Mullvad";
         }),
         "sender.setup.v2.vpn_title", {{"vpn", "Mullvad"}}, ""},
        {"pair unreachable, the keyring refused its keys",
         with(5, [](auto& s) {
             s.pairPage = {PairCase::failed, "", Failure::unreachable};
             s.keyringRefused = true;
         }),
         "sender.setup.v2.pair_keyring_title", {}, "sender.setup.v2.pair_keyring_body"},
        {"pair not kept: the codes matched, the keyring refused to keep it",
         with(5, [](auto& s) {
             s.pairPage = {PairCase::failed, "", Failure::notConfirmed};
             // Both flags are set, and the one for a pairing that was not kept decides; with the
             // refusal alone, the row above shows the other keyring page.
             s.keyringRefused = true;
             s.pairingNotKept = true;
         }),
         "sender.setup.v2.pair_not_kept_title", {}, "sender.setup.v2.pair_not_kept_body"},
        {"pair not kept, whatever the walk's timer made of it",
         with(5, [](auto& s) {
             // A timeout would normally ask for a new code. The flag outranks it, so the page does
             // not depend on which failure was recorded.
             s.pairPage = {PairCase::failed, "", Failure::timedOut};
             s.pairingNotKept = true;
         }),
         "sender.setup.v2.pair_not_kept_title", {}, "sender.setup.v2.pair_not_kept_body"},
        {"pair connecting again after the keyring refused",
         with(5, [](auto& s) { s.keyringRefused = true; }),
         "sender.setup.v2.pair_connecting_title", {{"name", "Studio"}}, std::nullopt},
        {"pair refused by the iMac while a firewall refuses",
         with(5, [](auto& s) {
             s.pairPage = {PairCase::failed, "", Failure::imacRefused};
             // The iMac did answer here, so the firewall state does not take over as it does for
             // an unreachable one.
             s.cableStep = CableStep::localNetworkDenied;
         }),
         "sender.setup.v2.pair_refused_title", {{"name", "Studio"}}, "sender.setup.v2.pair_refused_body"},
        {"pair connecting", at(5), "sender.setup.v2.pair_connecting_title", {{"name", "Studio"}}, std::nullopt},
        {"display mode", at(6), "sender.setup.v2.mode_title", {}, "sender.setup.v2.mode_body"},
        {"ready", at(7), "sender.setup.v2.done_title", {}, std::nullopt},
        {"above ready", at(9), "sender.setup.v2.done_title", {}, std::nullopt},
    };
}

// Step 9 is among the rows: a number above the last page has to read as the ready page.
TEST(SetupPageModelTest, TitlesAndBodiesFollowTheStepAndItsState) {
    for (const auto& c : textCases()) {
        SCOPED_TRACE(c.name);
        const auto title = setupStepTitle(c.state);
        EXPECT_EQ(title.key, c.title);
        EXPECT_EQ(title.args, c.titleArgs);
        const auto body = setupStepBody(c.state);
        // Only the body's key is compared; its arguments are not looked at here.
        EXPECT_EQ(body ? std::optional<std::string>(body->key) : std::nullopt, c.body);
    }
}

// What stands before the colon is dropped, arrows become ›, the first letter is raised and a full
// stop is added, in the Chinese form for Chinese text. A text that already ends in a question mark
// keeps it, a known sentence replaces the text altogether, and blanks give an empty string.
TEST(SetupPageModelTest, VPNSentences) {
    struct Case {
        std::string text;
        std::optional<std::string> known;
        std::string sentence;
    } cases[] = {
        {"Tunnel : réglages → réseau local", std::nullopt, "Réglages › réseau local."},
        {"Tunnel: settings → local network", std::nullopt, "Settings › local network."},
        {"隧道：设置 → 本地网络", std::nullopt, "设置 › 本地网络。"},
        {"允许本地网络？", std::nullopt, "允许本地网络？"},
        {"open its settings", "Open Tunnel › Settings", "Open Tunnel › Settings"},
        {"   ", std::nullopt, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(setupVPNSentence(c.text, c.known), c.sentence) << c.text;
}

TEST(SetupPageModelTest, StatusPills) {
    using T = SetupPagePill::Tone;
    // A state without a pill yields a default pill's key here, so a missing pill shows up as a
    // failed comparison and not as a read from an empty optional.
    auto pillKey = [](const SetupPageState& s) { return setupStatusPart(s).pill.value_or(SetupPagePill{}).key; };
    auto s = at(4);
    s.cableIssue = true;
    EXPECT_EQ(pillKey(s), "sender.setup.v2.no_picture_connection");
    // The general fault is still set, so this also checks the order: the firewall's pill comes
    // before the one about the picture.
    s.cableStep = CableStep::localNetworkDenied;
    EXPECT_EQ(pillKey(s), "sender.setup.v2.local_network_off");
    s = at(4);
    s.cableConnected = true;
    EXPECT_EQ(setupStatusPart(s).pill->tone, T::ok);
    // Connected stays set, yet the pill changes: a link that cannot carry the picture must not be
    // reported as fine.
    s.cableCannotCarryPicture = true;
    EXPECT_EQ(pillKey(s), "sender.setup.v2.no_picture_connection");

    s = at(5);
    s.pairPage = {PairCase::code, "123456", {}};
    EXPECT_EQ(setupStatusPart(s).kind, SetupPageStatus::Kind::nothing) << "mandatory: the buttons ask";
    // With optional pairing the answer is given on the iMac, so the pill appears and the buttons
    // vanish together.
    s.policy = PairingPolicy::optional;
    EXPECT_EQ(pillKey(s), "sender.setup.v2.confirm_on_imac");
    EXPECT_TRUE(setupStepButtons(s).empty());

    // Past the cable while a firewall refuses the link: the pill says so.
    s = at(5);
    s.pairPage = {PairCase::failed, "", Failure::unreachable};
    EXPECT_EQ(pillKey(s), "sender.setup.v2.not_paired");
    s.cableStep = CableStep::localNetworkDenied;
    EXPECT_EQ(pillKey(s), "sender.setup.v2.local_network_off");
    s = at(6);
    s.cableStep = CableStep::localNetworkDenied;
    EXPECT_EQ(setupStatusPart(s).pill, std::nullopt) << "no picture asked for yet";
    // The firewall matters on this page once a picture was asked for, whether it is still
    // connecting or has failed.
    for (auto picture : {SetupPictureState::connecting, SetupPictureState::failed}) {
        s.picture = picture;
        EXPECT_EQ(pillKey(s), "sender.setup.v2.local_network_off");
    }

    s = at(3);
    s.imacDiscoveryElapsed = 20.0;
    EXPECT_EQ(pillKey(s), "sender.setup.v2.still_looking");
    EXPECT_EQ(setupStatusPart(at(1)).pill->popDelayMs, 260);
}

std::vector<std::string> keysOf(const std::vector<SetupPageButton>& row) {
    std::vector<std::string> keys;
    // The suffix puts the enabled state into the string, so one comparison covers the keys, their
    // order and which buttons are off.
    for (const auto& b : row) keys.push_back(b.key + (b.enabled ? "" : " (off)"));
    return keys;
}

TEST(SetupPageModelTest, ButtonsAndLinks) {
    auto code = at(5);
    code.pairPage = {PairCase::code, "123456", {}};
    EXPECT_EQ(keysOf(setupButtonRow(code)),
              (std::vector<std::string>{"sender.setup.v2.codes_differ", "sender.setup.v2.codes_match"}));
    auto expired = at(5);
    // The failure picks the label: a timeout offers a new code, differing codes offer a retry. An
    // expired code could not be compared again.
    expired.pairPage = {PairCase::failed, "", Failure::timedOut};
    EXPECT_EQ(keysOf(setupButtonRow(expired)), std::vector<std::string>{"sender.setup.v2.pair_new_code"});
    expired.pairPage.failure = Failure::codesDiffer;
    EXPECT_EQ(keysOf(setupButtonRow(expired)), std::vector<std::string>{"sender.setup.action.retry"});

    auto mode = at(6);
    EXPECT_EQ(keysOf(setupButtonRow(mode)), std::vector<std::string>{"sender.onboarding.continue (off)"})
        << "mandatory and not encrypted";
    // Encryption alone does not enable the button while the picture is still connecting; it takes
    // an encrypted link and an idle picture, as the last check on this state shows.
    mode.encrypted = true;
    mode.picture = SetupPictureState::connecting;
    EXPECT_EQ(keysOf(setupButtonRow(mode)), std::vector<std::string>{"sender.onboarding.continue (off)"});
    mode.picture = SetupPictureState::idle;
    EXPECT_EQ(keysOf(setupButtonRow(mode)), std::vector<std::string>{"sender.onboarding.continue"});

    auto done = at(7);
    EXPECT_EQ(keysOf(setupButtonRow(done)), std::vector<std::string>{"sender.onboarding.done (off)"});
    // Two separate effects are set together: this flag changes the label from done to continue,
    // and encryption turns the button on.
    done.boardDoneContinues = true;
    done.encrypted = true;
    EXPECT_EQ(keysOf(setupButtonRow(done)), std::vector<std::string>{"sender.onboarding.continue"});

    auto bad = at(4);
    bad.cableStep = CableStep::badCable;
    EXPECT_EQ(keysOf(setupButtonRow(bad)), std::vector<std::string>{"sender.setup.v2.get_right_cable"})
        << "a page with links shows only them";

    auto refused = at(4);
    refused.cableStep = CableStep::localNetworkDenied;
    EXPECT_EQ(keysOf(setupButtonRow(refused)), std::vector<std::string>{"sender.setup.action.retry"})
        << "nothing opens a firewall's rules; the page dials again when asked";
    // The label is shared with other pages, so the action is checked too; the key alone would not
    // show that this one dials.
    EXPECT_EQ(setupButtonRow(refused).front().action, A::retryConnection);
}

// Every key the pages can show is in every language.
TEST(SetupPageModelTest, EveryPageKeyIsTranslated) {
    std::vector<std::string> keys;
    for (const auto& c : textCases()) {
        // Reusing the table above means that a new row there has its keys checked in all five
        // languages without further work.
        keys.push_back(c.title);
        if (c.body && !c.body->empty()) keys.push_back(*c.body);  // empty: a text made already (the VPN's)
    }
    for (int step = 0; step <= 7; ++step) {
        for (auto pair :
             {PairCase::code, PairCase::waitingForIMac, PairCase::failed, PairCase::connecting, PairCase::paired}) {
            auto s = at(step);
            s.pairPage.kind = pair;
            // Optional pairing is chosen so that the pill asking to confirm on the iMac is among
            // the collected keys.
            s.policy = PairingPolicy::optional;
            if (auto p = setupStatusPart(s).pill) keys.push_back(p->key);
            for (const auto& b : setupButtonRow(s))
                if (!b.key.empty()) keys.push_back(b.key);
        }
    }
    for (auto kind : {SetupAssistant::PairedLinkKind::thunderbolt, SetupAssistant::PairedLinkKind::usb,
                      SetupAssistant::PairedLinkKind::plain})
        keys.push_back(SetupAssistant::pairedTextKey(kind));
    for (const char* language : {"en", "de", "fr", "it", "zh"}) {
        // Reads the language files from the source tree, so a missing translation is found without
        // a build having copied them.
        std::ifstream file(testing::inSource("resources") / (std::string(language) + ".json"));
        ASSERT_TRUE(file) << language;
        const std::string all((std::istreambuf_iterator<char>(file)), {});
        // The file is searched as plain text. The quotes keep a short key from being found inside
        // a longer one, as sender.setup.v2.paired would be inside sender.setup.v2.paired_usb.
        for (const auto& key : keys) EXPECT_NE(all.find("\"" + key + "\""), std::string::npos) << language << " " << key;
    }
}

// A walk whose pairing the test sets by hand.
struct Walk {
    PairingPolicy policy = PairingPolicy::mandatory;
    bool encrypted = false;
    int restarts = 0, completes = 0, dismisses = 0, dials = 0;
    bool streaming = false;         // any session of the service
    bool connectionActive = false;  // the walk's own session
    // Set by the dial hook; it stays empty until a dial was made, which tells no dial from a dial
    // to the wrong iMac.
    std::optional<std::string> dialled;
    // Kept here as well as in the hooks, so that a test can read what the walk stored.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::unique_ptr<SetupAssistant> walk;
    std::unique_ptr<SetupPageActions> actions;

    // The hooks capture this and read the fields when called, so a test can change policy or
    // encrypted halfway through. For the same reason a Walk must stay at one address and must not
    // be copied or moved.
    explicit Walk(std::optional<SetupResume::Plan> plan = std::nullopt) {
        SetupAssistantHooks h;
        h.defaults = defaults;
        h.pairingPolicy = [this] { return policy; };
        h.isEncrypted = [this] { return encrypted; };
        h.restartPairing = [this] { ++restarts; };
        h.startPicture = [this](std::optional<std::string> id) {
            ++dials;
            dialled = id;
        };
        h.streaming = [this] { return streaming; };
        h.connectionActive = [this] { return connectionActive; };
        walk = std::make_unique<SetupAssistant>(h, std::move(plan));
        SetupPageActions::Ports ports;
        ports.complete = [this] { ++completes; };
        ports.dismiss = [this] { ++dismisses; };
        // The actions are made from the walk, so the walk has to exist first. It is also declared
        // first, which means it is destroyed after them.
        actions = std::make_unique<SetupPageActions>(*walk, ports);
    }
};

TEST(SetupPageActionsTest, FinishingWhileTheLinkIsNotEncryptedGoesBackToPairing) {
    Walk w;
    // The walk does not pass pairing on an unencrypted link while pairing is mandatory, so this
    // has to be set before goTo(7).
    w.encrypted = true;
    w.walk->goTo(7);
    w.encrypted = false;  // the link dropped on the last page
    w.actions->finish();
    EXPECT_EQ(w.completes, 0);
    // Neither the callback nor the stored flag may come through: a flag written too early would
    // mark the first run as done although pairing is still open.
    EXPECT_FALSE(w.defaults->contains(SetupKeys::firstRunDone));
    EXPECT_EQ(w.walk->step, static_cast<int>(OnboardingStep::pairing));
    w.encrypted = true;
    w.walk->goTo(7);
    w.actions->finish();
    EXPECT_EQ(w.completes, 1);
    EXPECT_TRUE(w.defaults->boolForKey(SetupKeys::firstRunDone));
}

TEST(SetupPageActionsTest, CancelOnPairingStepsBackOrClosesTheWalk) {
    using S = OnboardingStep;
    Walk whole;
    whole.walk->goTo(5);
    whole.actions->cancelPairingStepBack();
    EXPECT_EQ(whole.walk->step, 4);

    // The plan begins at pairing, so there is no earlier page to return to and cancelling closes
    // the walk, whereas the full walk above goes from 5 to 4.
    Walk planned(SetupResume::Plan{{S::pairing, S::displayMode, S::ready}, std::nullopt, std::nullopt});
    planned.walk->goTo(5);
    planned.actions->cancelPairingStepBack();
    EXPECT_EQ(planned.dismisses, 1) << "nothing up to the cable in the plan";
}

TEST(SetupPageActionsTest, RetryRestartsPairingOnlyWhenMandatory) {
    for (auto policy : {PairingPolicy::mandatory, PairingPolicy::optional}) {
        Walk w;
        w.policy = policy;
        w.walk->goTo(5);
        // A value other than zero, so that the reset after the retry can be seen.
        w.actions->pairingElapsed = 40;
        w.walk->showPairingProblem("123456", Failure::codesDiffer);
        w.actions->performPageLink("sender.setup.action.retry");
        EXPECT_EQ(w.actions->pairingElapsed, 0);
        EXPECT_FALSE(w.walk->pairingFailure.has_value());
        // Both policies clear the failure and the elapsed time; they differ in whether the restart
        // hook is called.
        EXPECT_EQ(w.restarts, policy == PairingPolicy::mandatory ? 1 : 0);
    }
}

// A dial refused by rules: the cable page's Try Again dials the walk's iMac
// again unless its own link is up or dialling, whatever another iMac streams.
TEST(SetupPageActionsTest, TryAgainOnARefusedCableDialsAgain) {
    // In these rows the walk's own link decides alone: the number of dials is the same with and
    // without another iMac streaming.
    const struct {
        const char* name;
        bool ownLinkActive, anotherStreams;
        int dials;
    } rows[] = {
        {"nothing streams", false, false, 1},
        {"another iMac streams", false, true, 1},
        {"its own link is up or dialling", true, false, 0},
        {"its own link is up while another streams", true, true, 0},
    };
    for (const auto& row : rows) {
        Walk w;
        w.streaming = row.anotherStreams;
        w.connectionActive = row.ownLinkActive;
        w.walk->goTo(4);
        // Set so that the dial has a target the test can recognise afterwards.
        w.walk->imacID = "den";
        w.actions->perform({SetupPageButton::Kind::primary, "sender.setup.action.retry", true, A::retryConnection, 0}, 4);
        EXPECT_EQ(w.dials, row.dials) << row.name;
        // Where no dial is expected there is no identifier to compare, so the count above is the
        // whole check.
        if (row.dials) {
            EXPECT_EQ(w.dialled, "den") << row.name;
        }
        EXPECT_EQ(w.walk->step, 4) << "the walk stays on the cable page";
    }
}

TEST(SetupPageActionsTest, DisabledButtonsDoNothing) {
    Walk w;
    w.walk->goTo(7);
    // The third field is the enabled flag. With false, the finish action must not run, even though
    // it is named in the button.
    w.actions->perform({SetupPageButton::Kind::primary, "sender.onboarding.done", false, A::finish, 0}, 7);
    EXPECT_EQ(w.completes, 0);
    // The walk is not encrypted by default, so goTo(7) got no further than pairing, and the
    // ignored button leaves it there.
    EXPECT_EQ(w.walk->step, 5) << "held at pairing: goTo stops there";
}

}  // namespace
}  // namespace tarnwick

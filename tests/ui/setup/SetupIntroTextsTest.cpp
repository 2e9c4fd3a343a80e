// The pages that open or end a reopened walk: the intros' texts, rows and
// buttons, a finishing plan's title, and the companion colour app's offer.

#include "tests/support/BuildTree.hpp"
#include "ui/setup/SetupIntroTexts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/UserDefaults.hpp"
#include "ui/setup/SetupPageActions.hpp"

namespace tarnwick {
namespace {

using S = OnboardingStep;
using SetupResume::FinishIntro;
using SetupResume::PluggedIn;

// Keeps the rows' order, so comparing the result catches a moved row as well as a missing one.
std::vector<std::string> titleKeys(const std::vector<SetupFinishRow>& rows) {
    std::vector<std::string> keys;
    for (const auto& row : rows) keys.push_back(row.title.key);
    return keys;
}

TEST(SetupIntroTextsTest, TheFinishIntroCountsTheStepsLeftAndListsAllButWelcomeAndReady) {
    // With both permissions granted the keyboard row keeps its neutral title, so this test does
    // not depend on which one is missing.
    const SetupInputPermissions granted{true, true};
    // Welcome counts towards the body but makes no row; ready does neither.
    const auto texts = setupIntroTexts(FinishIntro{"  Studio  "}, {S::welcome, S::keyboardAndMouse, S::pairing, S::ready},
                                       "iMac", granted);
    // The spaces around the name are trimmed before it goes into the title.
    EXPECT_EQ(texts.title, (SetupPageText{"sender.setup.v2.finish_title", {{"name", "Studio"}}, {}}));
    EXPECT_EQ(texts.body.key, "sender.setup.v2.finish_body_three");
    ASSERT_EQ(texts.rows.size(), 2u);
    // The first listed row is the current one and the rows after it are pending.
    EXPECT_EQ(texts.rows[0].mark, SetupMark::current);
    EXPECT_EQ(texts.rows[1].mark, SetupMark::pending);
    EXPECT_EQ(texts.rows[1].title, (SetupPageText{"sender.setup.v2.finish_row_pairing", {{"name", "Studio"}}, {}}));
    EXPECT_EQ(texts.rows[1].detail, (SetupPageText{"sender.setup.v2.finish_row_pairing_detail", {}, {}}));
    EXPECT_FALSE(texts.rows[0].detail);

    struct Case {
        std::vector<S> steps;
        std::string body;
        LocalizationArguments args;
    };
    // Ready is left out of the count. One, two and three steps have texts of their own; other
    // counts, zero included, use the "many" text with the number as an argument. The third case
    // has four steps besides ready, hence "4".
    const std::vector<Case> bodies = {
        {{S::displayMode, S::ready}, "sender.setup.v2.finish_body_one", {}},
        {{S::pairing, S::displayMode, S::ready}, "sender.setup.v2.finish_body_two", {}},
        {{S::screenRecording, S::imacApp, S::cable, S::pairing, S::ready}, "sender.setup.v2.finish_body_many", {{"count", "4"}}},
        {{S::ready}, "sender.setup.v2.finish_body_many", {{"count", "0"}}},
    };
    for (const auto& c : bodies) {
        const auto body = setupFinishBody(c.steps);
        EXPECT_EQ(body.key, c.body) << c.steps.size();
        EXPECT_EQ(body.args, c.args) << c.steps.size();
    }

    // Rows come in the plan's order, and ready adds none: five steps give four rows.
    const auto rows = setupFinishRows({S::screenRecording, S::imacApp, S::cable, S::displayMode, S::ready}, "Studio", granted);
    EXPECT_EQ(titleKeys(rows), (std::vector<std::string>{"sender.setup.v2.finish_row_screen_recording",
                                                          "sender.setup.v2.finish_row_imac_app", "sender.setup.v2.cable_title",
                                                          "sender.setup.v2.finish_row_display_mode"}));
    EXPECT_EQ(rows[1].title.args, (LocalizationArguments{{"name", "Studio"}}));
    EXPECT_TRUE(rows[2].title.args.empty()) << "the cable row names no iMac";
}

TEST(SetupIntroTextsTest, TheKeyboardRowNamesWhatIsMissing) {
    struct Case {
        SetupInputPermissions permissions;
        const char* key;
    };
    // The pair is accessibility, then input monitoring. A row names a permission only when the
    // other one is granted, so there is exactly one thing to fix. An unknown answer (nullopt)
    // counts as missing, and when both are missing or unknown the neutral keyboard title stays.
    const std::vector<Case> cases = {
        {{true, false}, "sender.setup.v2.finish_row_input_monitoring"},
        {{true, std::nullopt}, "sender.setup.v2.finish_row_input_monitoring"},
        {{false, true}, "sender.setup.v2.finish_row_accessibility"},
        {{std::nullopt, true}, "sender.setup.v2.finish_row_accessibility"},
        {{true, true}, "sender.setup.v2.finish_row_keyboard"},
        {{false, false}, "sender.setup.v2.finish_row_keyboard"},
        {{}, "sender.setup.v2.finish_row_keyboard"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setupFinishRow(1, S::keyboardAndMouse, c.permissions, "Studio").title.key, c.key);
    }
}

TEST(SetupIntroTextsTest, ThePluggedInIntroPicksItsBodyByCableAndPlan) {
    struct Case {
        bool onCable;
        std::vector<S> steps;
        const char* key;
    };
    // Pairing and display mode decide the ending: just one of them picks its own text, both or
    // neither the general one. A cable step changes nothing, so {cable, pairing, ready} still
    // reads as pairing alone. `onCable` picks between the plugged and the held family.
    const std::vector<Case> cases = {
        {true, {S::pairing, S::displayMode, S::ready}, "sender.setup.v2.plugged_body"},
        {true, {S::displayMode, S::ready}, "sender.setup.v2.plugged_body_mode"},
        {true, {S::pairing, S::ready}, "sender.setup.v2.plugged_body_pair"},
        {true, {S::ready}, "sender.setup.v2.plugged_body"},
        {false, {S::displayMode, S::ready}, "sender.setup.v2.held_body_mode"},
        {false, {S::cable, S::pairing, S::ready}, "sender.setup.v2.held_body_pair"},
        {false, {S::pairing, S::displayMode}, "sender.setup.v2.held_body"},
    };
    for (const auto& c : cases) EXPECT_EQ(setupPluggedInBodyKey(c.steps, c.onCable), c.key);

    // A name of white space only falls back to the walk's iMac name.
    const auto texts = setupIntroTexts(PluggedIn{" \n\t", false}, {S::displayMode, S::ready}, "Kitchen iMac", {});
    EXPECT_EQ(texts.title, (SetupPageText{"sender.setup.v2.plugged_title", {{"name", "Kitchen iMac"}}, {}}));
    EXPECT_EQ(texts.body.key, "sender.setup.v2.held_body_mode");
    EXPECT_TRUE(texts.body.args.empty());
    // Unlike the finish intro, this one lists no steps.
    EXPECT_TRUE(texts.rows.empty());
}

TEST(SetupIntroTextsTest, IntroButtons) {
    using K = SetupPageButton::Kind;
    using A = SetupPageAction;
    // Both variants carry the same two actions in the same order, and the flag changes the labels
    // alone. Code that handles the buttons can therefore go by action and ignore which intro is
    // showing.
    EXPECT_EQ(setupIntroButtons(true),
              (std::vector<SetupPageButton>{{K::ghost, "sender.setup.v2.later", true, A::dismissWalk, 0},
                                            {K::primary, "sender.onboarding.continue", true, A::passEntry, 0}}));
    EXPECT_EQ(setupIntroButtons(false),
              (std::vector<SetupPageButton>{{K::ghost, "sender.setup.extra.not_now", true, A::dismissWalk, 0},
                                            {K::primary, "sender.setup.extra.set_up", true, A::passEntry, 0}}));
}

TEST(SetupIntroTextsTest, AFinishingPlanTitlesOnlyItsFirstStepWithoutAnIntro) {
    const SetupResume::Plan plan{{S::pairing, S::displayMode, S::ready}, "Studio", std::nullopt};
    const SetupPageText title{"sender.setup.v2.finish_title", {{"name", "Studio"}}, {}};
    // 5 is the number of the pairing step, the plan's first, and 6 that of display mode. The title
    // belongs where the walk opens, and moves to the intro when there is one.
    EXPECT_EQ(setupFinishingTitle(plan, 5, false), title);
    EXPECT_EQ(setupFinishingTitle(plan, 6, false), std::nullopt) << "not its first step";
    EXPECT_EQ(setupFinishingTitle(plan, 5, true), std::nullopt) << "the intro titles itself";
    auto nameless = plan;
    // The finishing name is what marks a plan as finishing an earlier set-up; without it there is
    // nothing to title.
    nameless.finishingName.reset();
    EXPECT_EQ(setupFinishingTitle(nameless, 5, false), std::nullopt);
    // An empty plan has no first step to match, so even step 0 gets no title.
    EXPECT_EQ(setupFinishingTitle(SetupResume::Plan{{}, "Studio", std::nullopt}, 0, false), std::nullopt);
    EXPECT_EQ(setupFinishingTitle(std::nullopt, 0, false), std::nullopt);
}

// The walk at its ready step, with the iMac the hooks report.
struct OfferWalk {
    // The hooks below read this and canCalibrate when called, so a case may set them after the
    // walk is built but must do so before finish().
    std::optional<std::string> model = "iMac18,3";
    bool canCalibrate = true;
    int opens = 0, completes = 0;
    // A store for this walk alone: an offer noted in one case must not suppress the offer in the
    // next.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::unique_ptr<SetupAssistant> walk;
    // Works on the walk above, so it is declared after it and destroyed first.
    std::unique_ptr<SetupPageActions> actions;

    OfferWalk() {
        SetupAssistantHooks h;
        h.defaults = defaults;
        h.pairingPolicy = [] { return PairingPolicy::optional; };
        h.receiverModel = [this] { return model; };
        h.canCalibrateHalvane = [this] { return canCalibrate; };
        h.openHalvane = [this] { ++opens; };
        walk = std::make_unique<SetupAssistant>(h, std::nullopt);
        // 7 is the ready step, the page whose finish button the tests press.
        walk->goTo(7);
        SetupPageActions::Ports ports;
        ports.complete = [this] { ++completes; };
        actions = std::make_unique<SetupPageActions>(*walk, ports);
    }
    // Goes through perform as a real press would, so the offer, the stored keys and the completion
    // are tested together.
    void finish() { actions->perform({SetupPageButton::Kind::primary, "", true, SetupPageAction::finish, 0}, 7); }
};

TEST(SetupIntroTextsTest, TheCompanionAppIsOfferedOnceToTheModelsItServes) {
    struct Case {
        // The walk's own model is used if it is set and not empty, otherwise the hook's.
        // "iMac15,1" over "iMac19,1" is therefore offered, while an empty string over "iMac17,1"
        // falls through to the hook and is offered as well.
        std::optional<std::string> walkModel, hookModel;
        bool canCalibrate, offeredBefore, offers;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "iMac18,3", true, false, true},
        {std::nullopt, "iMac19,1", true, false, false},
        {"iMac15,1", "iMac19,1", true, false, true},   // the walk's own model wins
        {"", "iMac17,1", true, false, true},           // an empty one does not
        {std::nullopt, "iMac18,3", false, false, false},
        {std::nullopt, "iMac18,3", true, true, false},
        {std::nullopt, std::nullopt, true, false, false},
    };
    for (const auto& c : cases) {
        OfferWalk w;
        w.model = c.hookModel;
        w.canCalibrate = c.canCalibrate;
        w.walk->imacModel = c.walkModel;
        if (c.offeredBefore) w.defaults->set(SetupKeys::halvaneOffered, true);
        w.finish();
        EXPECT_EQ(w.walk->showingHalvaneOffer, c.offers) << c.hookModel.value_or("-");
        // Showing the offer puts completion off until it is answered; if it is not shown, the same
        // press completes the walk.
        EXPECT_EQ(w.completes, c.offers ? 0 : 1) << "without the offer the walk completes at once";
        // Expected in both outcomes, so the first run counts as done even while the offer is still
        // open.
        EXPECT_TRUE(w.defaults->boolForKey(SetupKeys::firstRunDone));
    }
}

TEST(SetupIntroTextsTest, EitherAnswerToTheOfferStoresItAndCompletesOnce) {
    using A = SetupPageAction;
    const auto buttons = setupHalvaneOfferButtons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].key, "sender.setup.v2.later");
    EXPECT_EQ(buttons[1].key, "sender.setup.v2.calibrate");
    for (const auto& button : buttons) {
        // A new walk for each button, as an answer is stored and would keep the offer from showing
        // again.
        OfferWalk w;
        w.finish();
        ASSERT_TRUE(w.walk->showingHalvaneOffer);
        w.actions->perform(button, 0);
        // The offer is already closed by now, so this press must do nothing: completes stays at 1,
        // and opens at 1 or 0.
        w.actions->perform(button, 0);  // a second press already on its way
        EXPECT_FALSE(w.walk->showingHalvaneOffer);
        // Later is stored just like accepting, so neither answer leads to a second offer.
        EXPECT_TRUE(w.defaults->boolForKey(SetupKeys::halvaneOffered));
        EXPECT_EQ(w.completes, 1);
        EXPECT_EQ(w.opens, button.action == A::acceptHalvane ? 1 : 0);
    }
}

TEST(SetupIntroTextsTest, EveryKeyIsInEveryLanguage) {
    // Keys are gathered by calling the functions that make them, so a renamed key is checked under
    // its new name. A new variant needs an input here that reaches it.
    std::vector<std::string> keys = {kSetupHalvaneTitle, kSetupHalvaneBody};
    for (const auto& b : setupHalvaneOfferButtons()) keys.push_back(b.key);
    for (bool finish : {true, false})
        for (const auto& b : setupIntroButtons(finish)) keys.push_back(b.key);
    // Welcome and ready are absent because they make no row.
    const std::vector<S> all = {S::screenRecording, S::keyboardAndMouse, S::imacApp, S::cable, S::pairing, S::displayMode};
    // These three reach the three titles of the keyboard row: input monitoring missing,
    // accessibility missing, and neutral.
    for (const auto& p : std::vector<SetupInputPermissions>{{true, false}, {false, true}, {}}) {
        for (const auto& row : setupFinishRows(all, "x", p)) {
            keys.push_back(row.title.key);
            if (row.detail) keys.push_back(row.detail->key);
        }
    }
    // The body depends on how many steps there are, so repeating one step is enough; 1 to 4 reach
    // the one, two, three and many texts.
    for (size_t n = 1; n <= 4; ++n) keys.push_back(setupFinishBody(std::vector<S>(n, S::cable)).key);
    for (bool onCable : {true, false}) {
        // Both, pairing alone and mode alone, each on and off the cable, reach the six body texts.
        for (const auto& steps : std::vector<std::vector<S>>{{S::pairing, S::displayMode}, {S::pairing}, {S::displayMode}})
            keys.push_back(setupPluggedInBodyKey(steps, onCable));
    }
    keys.push_back(setupIntroTexts(PluggedIn{"x", true}, {}, "x", {}).title.key);
    for (const char* language : {"en", "de", "fr", "it", "zh"}) {
        std::ifstream file(testing::inSource("resources") / (std::string(language) + ".json"));
        // Fatal, so a file that cannot be opened is reported once and not as a failure for each
        // key.
        ASSERT_TRUE(file) << language;
        const std::string text((std::istreambuf_iterator<char>(file)), {});
        // The quotes are part of the search: without them "sender.setup.v2.plugged_body" would
        // also be found inside "sender.setup.v2.plugged_body_mode" and a missing key would go
        // unnoticed.
        for (const auto& key : keys) EXPECT_NE(text.find("\"" + key + "\""), std::string::npos) << language << " " << key;
    }
}

}  // namespace
}  // namespace tarnwick

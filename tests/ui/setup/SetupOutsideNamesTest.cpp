// The names the walk did not write (the iMac's as it announces itself or was
// paired, a VPN's and its own text) on every page that shows one, given in
// markup: each page draws the name as it is written, tags and all, a screen
// reader hears it so, no label takes it for rich text, a tooltip that shows
// it shows it plainly, and no picture it points at is loaded.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QToolTip>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/MotionClock.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/kit/ToolTipShown.hpp"
#include "tests/support/MarkupName.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/SetupDrawnPage.hpp"
#include "ui/setup/SetupExtraContent.hpp"
#include "ui/setup/SetupIntroTexts.hpp"
#include "ui/setup/qt/SetupExtraPage.hpp"
#include "ui/setup/qt/SetupWalkPage.hpp"

namespace tarnwick {
// A namespace of its own: the area's tests are built as one unit.
namespace outside_names {
namespace {

using S = OnboardingStep;
using Pair = SetupAssistant::PairPage::Case;
using Failure = SetupAssistant::PairingFailure;
using Folders = SetupFoldersShown::Case;

// The word the name is known by in whatever a page makes of it.
const QString kMark = "Quillon";

// The language is fixed to English so that the texts expected here and the texts on the pages come
// from the same lookup, whatever language the machine uses.
std::string inEnglish(const std::string& key, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
}

// Pages get their words through this callback. Anything a test expects has to go through inEnglish
// as well, or the two sides could differ in wording.
SetupWalkPageParts englishParts() {
    SetupWalkPageParts parts;
    parts.text = [](const std::string& key, const LocalizationArguments& args) { return inEnglish(key, args); };
    return parts;
}

SetupPageState onStep(S step) {
    SetupPageState state;
    state.step = static_cast<int>(step);
    return state;
}

// The code is filled in for every kind, also for those that show none, so a caller chooses just
// the kind and the failure.
SetupPageState pairing(Pair kind, std::optional<Failure> failure = std::nullopt) {
    SetupPageState state = onStep(S::pairing);
    state.pairPage.kind = kind;
    state.pairPage.code = "4821";
    state.pairPage.failure = failure;
    return state;
}

const std::vector<int> kAllSteps = {0, 1, 2, 3, 4, 5, 6, 7};

// The state is handed over twice, inside the facts that decide what is drawn and to the page
// itself; both must be the same state, or the drawing and the text would describe different pages.
// The parts are taken by value because the pairing code is written into them.
QWidget* stepPage(const SetupPageState& state, SetupWalkPageParts parts = englishParts()) {
    SetupDrawnPageFacts facts;
    facts.state = state;
    facts.visibleSteps = kAllSteps;
    parts.pairingCode = state.pairPage.code;
    return makeSetupWalkPage(state, setupDrawnPage(facts), parts);
}

// The ready page with its finish pill's line, as the window makes it.
QWidget* readyPage(const SetupPageState& state) {
    SetupWalkPageParts parts = englishParts();
    // A state without a caption leaves the finish line unset, so the page is then made without
    // one.
    if (const auto caption = setupFinishCaption(state)) parts.finishCaption = inEnglish(caption->key, caption->args);
    return stepPage(state, parts);
}

// A reopened walk's intro in place of its first step.
QWidget* introPage(const SetupResume::Intro& intro) {
    // These steps and the numbers in visibleSteps below describe the same short walk, one without
    // the cable; a change to one list needs the same change in the other.
    const std::vector<S> steps = {S::imacApp, S::pairing, S::displayMode, S::ready};
    const SetupPageState state = onStep(steps.front());
    SetupWalkPageParts parts = englishParts();
    parts.intro = setupIntroTexts(intro, steps, "iMac", {});
    // The flag is derived from the variant itself, so PluggedIn and FinishIntro can share this
    // helper without a second argument that might contradict the first.
    parts.finishIntro = std::holds_alternative<SetupResume::FinishIntro>(intro);
    SetupDrawnPageFacts facts;
    facts.state = state;
    facts.intro = intro;
    // Reads the intro texts set a few lines above, so it has to stay after that assignment:
    // dereferencing an empty optional is undefined.
    facts.introRows = parts.intro->rows.size();
    facts.visibleSteps = {3, 5, 6, 7};
    return makeSetupWalkPage(state, setupDrawnPage(facts), parts);
}

QWidget* foldersPage(SetupFoldersShown shown, const std::string& name) {
    SetupExtraContent::Inputs in;
    in.imacName = name;
    in.imacOS = "14.4";
    // The folders case is wrapped in the general variant once, and both the content and the art
    // are made from that one value, so they cannot disagree.
    const SetupExtraShown extra = shown;
    const auto content =
        SetupExtraContent::make(extra, in, [](const std::string& key, const LocalizationArguments& args) {
            return inEnglish(key, args);
        });
    return makeSetupExtraPage(content, setupExtraArtOf(extra), {}, "");
}

// The words a widget puts on screen: a painted text's own, a label's or a
// button's title; hard line breaks read as the spaces they replaced.
std::optional<QString> shownWords(QWidget* w) {
    // Stays empty for a widget that is none of the four kinds, which lets the caller tell a widget
    // without words from one whose text is empty.
    std::optional<QString> words;
    // The kit's own types are tried before Qt's, and the first match wins, so a widget that fits
    // two branches is read through the earlier one.
    if (auto* text = dynamic_cast<KitText*>(w)) {
        words = text->text();
    } else if (auto* spoken = dynamic_cast<SpokenText*>(w)) {
        words = spoken->spokenText();
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        words = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        words = button->text();
    }
    // A name broken over two lines would otherwise not contain the written name, and a correctly
    // drawn page would fail.
    if (words) words->replace('\n', ' ');
    return words;
}

// The page laid out and painted in a window root; every text of it that
// names the iMac or the VPN names it as written, and each of `texts` is one
// the page shows whole and a screen reader hears.
void expectNamedAsWritten(QWidget* page, const std::string& name, const std::vector<std::string>& texts) {
    // A clock moved by hand lets the page's motion run out without real waiting, so the result
    // does not depend on the machine's speed.
    auto clock = std::make_shared<ManualMotionClock>(1000);
    auto root = std::make_unique<MotionWindow>(page, testing::manualSetupSources(clock));
    root->resize(520, 620);
    root->show();
    // Handling one event can post another, such as a layout request after a show, so a single
    // round might leave the page half laid out.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    clock->advance(1500, 50);
    QApplication::processEvents();
    root->grab();  // laid out and drawn, pictures and all

    const QString written = QString::fromStdString(name);
    std::set<QString> shown, heard;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren returns descendants and leaves out the object it is called on, so the window is
    // added by hand.
    widgets.prepend(root.get());
    for (QWidget* w : widgets) {
        const std::string what = w->metaObject()->className() + std::string(" ") + w->objectName().toStdString();
        // The mark is the filter and the full name the check. A text that lost its tags still
        // holds the mark, so it is caught here and fails instead of being passed over.
        if (const auto words = shownWords(w); words && words->contains(kMark)) {
            EXPECT_TRUE(words->contains(written)) << what << " shows " << words->toStdString();
            shown.insert(*words);
        }
        // A QLabel left at its default format guesses from the text whether it is rich text, and a
        // name with tags would be taken for it; the label has to be set to plain text explicitly.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->text().contains(kMark)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << what << " reads the name as markup";
        }
        // The property may hold the name in an escaped form, so the tip is really brought up and
        // the words it displays are compared, not the property.
        if (w->toolTip().contains(kMark)) {
            QLabel* tip = testing::restPointerOn(w);
            // A fatal check leaves this helper and not the calling test, so the remaining pages
            // are still tried.
            ASSERT_NE(tip, nullptr) << what;
            EXPECT_TRUE(testing::toolTipWords(tip->text()).contains(written)) << tip->text().toStdString();
            // Takes the tip down before the next widget is visited, so that a later look does not
            // find this one.
            QToolTip::hideText();
        }
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w)) {
            // A name can reach a screen reader through either text, so both are searched; a text
            // without the mark is skipped.
            for (const auto kind : {QAccessible::Name, QAccessible::Description}) {
                const QString said = face->text(kind);
                if (!said.contains(kMark)) continue;
                EXPECT_TRUE(said.contains(written)) << what << " is read as " << said.toStdString();
                heard.insert(said);
            }
        }
    }
    for (const auto& text : texts) {
        const QString whole = QString::fromStdString(text);
        EXPECT_TRUE(shown.count(whole)) << "not shown whole: " << text;
        // Shown texts must match exactly, while a heard one may be part of a longer sentence: a
        // widget can be read out with more words than it draws.
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [&](const QString& said) { return said.contains(whole); }))
            << "not read whole: " << text;
    }
}

TEST(SetupOutsideNamesTest, AnIMacOrAVPNNamedInMarkupShowsAndIsReadAsWrittenOnEveryPageThatNamesIt) {
    testing::ensureOffscreenSetupApp();
    testing::MarkupName markup;
    // Without its pipe the helper could not notice a picture being loaded, and the last checks
    // would prove nothing, so the test stops here.
    ASSERT_TRUE(markup.ready()) << "no named pipe";
    const std::string name = markup.name(kMark.toStdString());
    // Fills the name into a translated sentence. The VPN's sentences call their argument vpn, so
    // those rows pass it as the second parameter.
    const auto named = [&name](const char* key, const char* argument = "name") {
        return inEnglish(key, {{argument, name}});
    };
    // Pages are stored as functions, so a widget is built when its turn comes and not while the
    // table is being filled.
    struct Page {
        const char* what;
        std::function<QWidget*()> make;
        std::vector<std::string> texts;
    };
    // Sets both names, since some pages take the one the iMac shows and others the one it was
    // paired under.
    const auto withIMac = [&name](SetupPageState state) {
        state.imacDisplayName = state.pairedIMacName = name;
        return state;
    };
    // The name serves as the VPN's own text too. That text is turned into a sentence, which is why
    // the cable row expects the name followed by a full stop.
    const auto withVPN = [&name](SetupPageState state) {
        state.cableStep = SetupAssistant::CableStep::vpnBlocked;
        state.vpnName = name;
        state.vpnText = name;
        return state;
    };
    const std::vector<Page> pages = {
        {"the iMac found",
         [&] {
             SetupPageState state = onStep(S::imacApp);
             state.imacName = name;
             return stepPage(state);
         },
         {named("sender.onboarding.found")}},
        {"the VPN blocking the cable", [&] { return stepPage(withVPN(onStep(S::cable))); },
         {named("sender.setup.v2.vpn_title", "vpn"), name + "."}},
        {"the VPN blocking the pairing",
         [&] { return stepPage(withVPN(pairing(Pair::failed, Failure::unreachable))); },
         {named("sender.setup.v2.vpn_title", "vpn")}},
        {"the cable code's iMac",
         [&] {
             SetupPageState state = withIMac(onStep(S::cable));
             state.cableCodeOffered = true;
             return stepPage(state);
         },
         {named("sender.setup.v2.cable_code_title")}},
        {"the code to compare", [&] { return stepPage(withIMac(pairing(Pair::code))); },
         {named("sender.setup.v2.pair_code_body")}},
        {"connecting", [&] { return stepPage(withIMac(pairing(Pair::connecting))); },
         {named("sender.setup.v2.pair_connecting_title")}},
        {"paired", [&] { return stepPage(withIMac(pairing(Pair::paired))); }, {named("sender.setup.v2.paired")}},
        {"refused", [&] { return stepPage(withIMac(pairing(Pair::failed, Failure::imacRefused))); },
         {named("sender.setup.v2.pair_refused_title")}},
        {"the keyring refusing",
         [&] {
             // The keyring flag changes the page of an unreachable iMac: the name then stands in
             // the body, not in the title.
             SetupPageState state = withIMac(pairing(Pair::failed, Failure::unreachable));
             state.keyringRefused = true;
             return stepPage(state);
         },
         {named("sender.setup.v2.pair_keyring_body")}},
        {"the encrypted finish",
         [&] {
             SetupPageState state = withIMac(onStep(S::ready));
             state.encrypted = true;
             return readyPage(state);
         },
         {named("sender.setup.v2.encrypted_link")}},
        {"the paired finish",
         [&] {
             SetupPageState state = onStep(S::ready);
             // The paired line is set by hand; the row before it sets encrypted instead and gets
             // the other sentence.
             state.pairedLine = SetupAssistant::PairedLine{name, SetupAssistant::PairedLinkKind::usb};
             return readyPage(state);
         },
         {named("sender.setup.v2.paired_usb")}},
        {"a finishing plan's first step",
         [&] {
             SetupWalkPageParts parts = englishParts();
             // The plan still has the cable and the ready step to do, and its name goes into the
             // title shown on the cable step.
             parts.title = setupFinishingTitle(SetupResume::Plan{{S::cable, S::ready}, name, {}},
                                               static_cast<int>(S::cable), false);
             return stepPage(onStep(S::cable), parts);
         },
         {named("sender.setup.v2.finish_title")}},
        {"plugged in", [&] { return introPage(SetupResume::PluggedIn{name, true}); },
         {named("sender.setup.v2.plugged_title")}},
        {"the finish intro", [&] { return introPage(SetupResume::FinishIntro{name}); },
         {named("sender.setup.v2.finish_title"), named("sender.setup.v2.finish_row_imac_app"),
          named("sender.setup.v2.finish_row_pairing"), named("sender.setup.v2.finish_row_display_mode")}},
        {"folders, File Sharing off", [&] { return foldersPage({Folders::sharingOff}, name); },
         {named("sender.setup.error.file_sharing_off_title")}},
        {"folders connecting", [&] { return foldersPage({Folders::connecting}, name); },
         {named("sender.setup.extra.folders_connecting_title")}},
        {"folders on", [&] { return foldersPage({Folders::on}, name); }, {named("sender.setup.extra.folders_on_title")}},
        {"folders sign-in", [&] { return foldersPage({Folders::signIn}, name); },
         {named("sender.setup.extra.folders_sign_in_title")}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.what);
        expectNamedAsWritten(page.make(), name, page.texts);
    }
    // Asked after the loop, so a load started by any of the pages above would show up here.
    EXPECT_FALSE(markup.opened()) << "a picture the name points at was loaded";
    EXPECT_TRUE(markup.unreadNow());
}

}  // namespace
}  // namespace outside_names
}  // namespace tarnwick

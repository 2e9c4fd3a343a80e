#pragma once
// The walk's step page: the page frame filled from the page model for the
// shown step (title, body, status, buttons or links), the step's drawing
// (the walk drawing with the pairing code's tiles, the cable and its code
// card) and the back control.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/KitColor.hpp"
#include "ui/setup/CableCodeCard.hpp"
#include "ui/setup/SetupIntroTexts.hpp"
#include "ui/setup/SetupArtMemory.hpp"
#include "ui/setup/SetupDrawnPage.hpp"
#include "ui/setup/SetupPageModel.hpp"
#include "ui/setup/SetupPageMotion.hpp"
#include "ui/setup/SetupViewMemory.hpp"
#include "ui/setup/SetupProgress.hpp"

class QWidget;

namespace tarnwick {

struct SetupWalkPageParts {
    std::function<std::string(const std::string& key, const LocalizationArguments& args)> text;
    // A button of the page was pressed (after the click returned).
    std::function<void(const SetupPageButton& button)> press;
    // The title of the cable page's settings button for its issue.
    std::function<std::string(SetupAssistant::CableStep step)> cableActionTitle;
    std::function<void()> back;  // none: no back control
    QWidget* terms = nullptr;  // shown where the drawn page carries the terms
    // The ready step: its finish pill caption, and the extras below it.
    std::optional<std::string> finishCaption;
    QWidget* readyExtras = nullptr;
    // The display-mode picker's choice and its change.
    std::string arrangement = "Extend";
    std::function<void(const std::string& arrangement)> arrange;
    // The code on the pairing page, the link on the cable code page.
    std::string pairingCode;
    std::string cableLink;
    // The cable code card's QR modules of the latest links.
    std::shared_ptr<CableCodeCache> codeCache;
    // The window's memory of the page drawing (none: each page draws afresh).
    std::shared_ptr<SetupArtMemory> artMemory;
    // An intro in place of the step: its texts and, for a finish intro, its
    // checklist rows; its buttons pass it or put the walk away.
    std::optional<SetupIntroTexts> intro;
    bool finishIntro = false;
    // A finishing plan's title over its first step's own.
    std::optional<SetupPageText> title;
    // How the page's parts move, and the window's memory of its views'
    // motion (none: the parts, status and drawing stand still).
    std::optional<SetupPageMotion> motion;
    std::shared_ptr<SetupViewMemory> motionMemory;
};

// The arrangements the display-mode picker offers, in order ("Extend",
// "Mirror", "iMac only"), and the key of each one's label.
const std::vector<std::string>& setupArrangements();
std::string setupArrangementLabelKey(const std::string& arrangement);

// Object names: "setup.step.<step>" ("setup.intro.finish" or
// "setup.intro.pluggedIn" while an intro shows, its rows in "setup.finishChecklist"), primary buttons "setup.next", ghost
// buttons "setup.ghost", each with the property "key"; the pill "setup.pill";
// the drawing "setup.drawing" with its digit tiles "setup.digit".
// The frame's height, its terms, progress line and part slots come from
// `drawn`, the record of the page on screen.
QWidget* makeSetupWalkPage(const SetupPageState& state, const SetupDrawnPage& drawn, const SetupWalkPageParts& parts);

// The walk's current step drawn still, as it looks once arrived (a board
// drawing, for the snapshot pictures): no part arrives, no drawing plays, the
// finish drawing shows at 900 ms of its motion and the ready page is tall.
QWidget* makeSetupBoardDrawing(const SetupAssistant& walk, SetupWalkPageParts parts);

// The setup window's own background on a page's root, in the appearance.
void fillSetupWindowBackground(QWidget* root, KitAppearance appearance);

// The companion colour app's offer once the walk finished: "setup.halvane",
// its buttons as the step buttons (ghost "Later", primary "Calibrate").
QWidget* makeSetupHalvaneOfferPage(const SetupWalkPageParts& parts);

}  // namespace tarnwick

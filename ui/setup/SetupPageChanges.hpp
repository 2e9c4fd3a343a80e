#pragma once
// How the walk page moves from one page to the next. The page on screen is
// drawn from a small drawn state, not straight from the walk: when the walk
// moves to another page, the shown page's parts leave first (18 ms a part
// plus 122 ms, 140 ms under reduce motion) and only then is the drawn state
// replaced; two moves within one leave draw only the last. Between the
// iMac-app, cable, pairing and display-mode pages the drawing stays and the
// change lands in the page spring. A line or extra gone from its own page
// keeps its slot for 0.14 s. Main queue only; time through `Ports::after`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/setup/SetupPageModel.hpp"
#include "ui/setup/SetupResume.hpp"

namespace tarnwick {

// The slot of each part of a page, top to bottom (3 to 6 parts).
struct SetupPartIndices {
    int drawing = 0, title = 1, line = 2, extra = 2, terms = 2, buttons = 2, count = 3;
    bool hasLine = false, hasExtra = false, hasTerms = false;
    static SetupPartIndices of(bool hasLine, bool hasExtra, bool hasTerms);
    bool operator==(const SetupPartIndices&) const = default;
};

// "entry-<step>" while an intro is shown, else "step-<step>" (step clamped to 0...7).
std::string setupPageKey(int step, bool intro);
// Which parts the shown page has, and the key its status swaps on.
bool setupPageHasLine(const SetupPageState& state, const std::optional<SetupResume::Intro>& intro);
bool setupPageHasExtra(const SetupPageState& state, const std::optional<SetupResume::Intro>& intro);
std::string setupLineKey(const SetupPageState& state, bool intro);
// "walk-drawing" on steps 3...6 (one drawing shared by those pages), else the part key.
std::string setupArtKey(int shownStep, const std::string& partKey);
// How long the shown page's parts take to leave.
int setupLeaveMilliseconds(int parts, bool reduceMotion);

class SetupPageChanges {
public:
    // The walk's page as it is now.
    struct Page {
        int step = 0;
        std::optional<SetupResume::Intro> intro;
        int parts = 3;
        std::string key() const { return setupPageKey(step, intro.has_value()); }
    };
    struct Ports {
        std::function<Page()> page;
        // Runs a block on the main queue after some seconds.
        std::function<void(double seconds, std::function<void()> block)> after;
        std::function<bool()> reduceMotion;
        // The walk window sits on a streamed display (or the page is a still
        // drawing): every change is drawn at once.
        std::function<bool()> immediate;
        // The page height of the walk window is held while the old page leaves,
        // and the hold ends early once the new page is drawn.
        std::function<void()> holdHeight;
        std::function<void()> endHeightHold;
        // The drawn page changed; `spring`: inside the page spring (the drawing stays).
        std::function<void(bool spring)> draw;
        // A line or extra that stayed in its slot is gone now.
        std::function<void()> slotClosed;
        // The shown page's parts start leaving (the drawn page stays until the change lands).
        std::function<void()> leave;
    };
    static constexpr double kSettleSeconds = 1.355;
    static constexpr double kSlotSeconds = 0.14;

    explicit SetupPageChanges(Ports ports);

    // The walk page came on screen.
    void appear();
    // The walk may have moved: a new page key starts (or joins) a leave; the
    // same page copies its part count.
    void walkChanged();
    // The line (or extra) of the page `key` shows or not.
    void linePresence(const std::string& key, bool shows);
    void extraPresence(const std::string& key, bool shows);

    bool pending() const;
    bool settled() const { return settled_ && !pending(); }
    int shownStep() const;
    std::optional<SetupResume::Intro> shownIntro() const;
    std::string partKey() const { return setupPageKey(shownStep(), shownIntro().has_value()); }
    std::string artKey() const { return setupArtKey(shownStep(), partKey()); }
    // While leaving: whether the drawing leaves with the page.
    bool artLeaving() const;
    // The line (extra) of this page is on its way out but keeps its slot.
    bool lineGone(bool hasLine) const;
    bool extraGone(bool hasExtra) const;
    int drawnParts() const { return drawnParts_; }

private:
    void record();
    void beginSettle();
    void commit();
    void presence(std::optional<std::string>& shownKey, const std::string& key, bool shows);
    bool immediate() const { return ports_.immediate && ports_.immediate(); }
    Page page() const { return ports_.page ? ports_.page() : Page{}; }

    Ports ports_;
    std::optional<std::string> drawnKey_;
    int drawnStep_ = 0;
    std::optional<SetupResume::Intro> drawnIntro_;
    int drawnParts_ = 3;
    bool scheduled_ = false;
    bool settled_ = false;
    uint64_t settleGeneration_ = 0;
    std::optional<std::string> lineShownKey_;
    std::optional<std::string> extraShownKey_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick

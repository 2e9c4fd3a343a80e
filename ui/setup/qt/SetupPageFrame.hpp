#pragma once
// The frame every setup page shares: a header with an optional back control,
// a body of drawing, title, line and extra centred in the window, and a footer
// with the progress (or a label) on the left, the page's buttons on the right
// and an optional terms line above them. The frame fixes sizes, spacing and
// type; pages fill its slots. Given part slots, each part moves as the
// page's motion says (arrival, leaving, going, and a spring to a new body
// layout); without, the parts stand still.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/setup/SetupProgress.hpp"
#include "ui/setup/StepDots.hpp"

class QFont;
class QWidget;

namespace tarnwick {

struct SetupPartSlots;

struct SetupPageSizes {
    double frameHeight, spacing, drawingMax, drawingMin, titleSize, titleLineHeight, lineMaxWidth, padding;
    // Extra large wins over tall.
    static SetupPageSizes of(bool tall, bool extraLarge);
};

inline constexpr double kSetupHeaderHeight = 37.4;
inline constexpr double kSetupFooterHeight = 78;
inline constexpr double kSetupLineHeight = 21.8;
inline constexpr double kSetupLineFontSize = 15.6;

// A web address inside the page's line, a link that Tab reaches.
struct SetupLineLink {
    QString text;               // as it stands in the line
    std::function<void()> open;  // a click, Return or a screen reader's action on it
};

struct SetupPage {
    bool tall = false;
    bool extraLarge = false;
    std::function<void()> backAction;
    // The footer's left item: the progress text, else the label.
    std::optional<QString> progress;
    // Drawn instead of the progress text: the progress line (with its texts), else the step dots.
    std::optional<SetupProgress> progressLine;
    // The line's form where its sections' labels do not fit beside the buttons.
    std::optional<SetupProgress> narrowProgressLine;
    SetupProgress::TextOf progressText;
    std::optional<SetupDots> dots;
    std::optional<QString> footerLabel;
    double footerLabelOpacity = 1;
    QWidget* art = nullptr;
    QString title;
    QString line;
    // The first occurrence of its text in the line becomes a link.
    std::optional<SetupLineLink> lineLink;
    QWidget* extra = nullptr;
    QWidget* terms = nullptr;
    std::vector<QWidget*> buttons;
    // The parts' choreography (none: still parts).
    std::shared_ptr<const SetupPartSlots> partSlots;
};

// The frame with its parts; object names "setup.header", "setup.headerBack",
// "setup.title", "setup.line", "setup.footer", "setup.progress",
// "setup.footerLabel", "setup.buttons".
QWidget* makeSetupPageFrame(const SetupPage& page);

// The title and line texts broken as the pages break them.
QString setupTitleWrapped(const QString& text, bool wide);
QString setupLineWrapped(const QString& text, bool wide);
QString hardWrapped(const QString& text, const QFont& font, double maxWidth);
// The drawn width of one line of the body font whose first occurrence of
// `link` is drawn in `linkFont` (the measure the linked line is wrapped by).
double setupLinkLineWidth(const QString& line, const QFont& font, const QString& link, const QFont& linkFont);
// The font a link in a page's line is drawn in.
QFont setupLinkFont();

}  // namespace tarnwick

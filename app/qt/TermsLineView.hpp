#pragma once
// The terms line of the setup assistant: the localised sentence with its two
// links, in balanced lines for 395.2 points, set trailing in the setup
// colours, 18.2 points a line. Each link is one that Tab reaches and Return,
// a click or a screen reader's action opens, through `openLink`; a screen
// reader reads the sentence whole, as one text, with the links inside it.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/TarnTerms.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

class TermsLineView : public QWidget, public SpokenText, public MotionContextListener {
public:
    static constexpr double kWidth = 395.2;
    static constexpr double kLineHeight = 18.2;
    using OpenLink = std::function<void(const std::string& address)>;

    TermsLineView(TermsLine line, OpenLink openLink, QWidget* parent = nullptr);
    static TermsLineView* localized(DisplaySenderLanguage language, OpenLink openLink, QWidget* parent = nullptr);

    // The runs with the balanced line feeds in place (a feed replaces the
    // space it breaks at, or stands between two characters).
    const std::vector<TarnTerms::Run>& brokenRuns() const { return broken_; }
    QString spokenText() const override { return sentence_; }
    void motionContextChanged() override;

private:
    std::vector<TarnTerms::Run> broken_;
    QString sentence_;
};

}  // namespace tarnwick

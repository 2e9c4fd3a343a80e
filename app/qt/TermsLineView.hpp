#pragma once
// The terms line of the setup assistant: the localised sentence with its two
// links, in balanced lines for 395.2 points, set trailing in the setup
// colours. A link opens in the desktop's browser.

#include <QLabel>

#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/TarnTerms.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

class TermsLineView : public QLabel, public MotionContextListener {
public:
    static constexpr double kWidth = 395.2;
    static constexpr double kLineHeight = 18.2;

    explicit TermsLineView(TermsLine line, QWidget* parent = nullptr);
    static TermsLineView* localized(DisplaySenderLanguage language, QWidget* parent = nullptr);

    // The runs with the balanced line feeds in place (a feed replaces the
    // space it breaks at, or stands between two characters).
    const std::vector<TarnTerms::Run>& brokenRuns() const { return broken_; }
    void motionContextChanged() override { restyle(); }

private:
    void restyle();

    std::vector<TarnTerms::Run> broken_;
};

}  // namespace tarnwick

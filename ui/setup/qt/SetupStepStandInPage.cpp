#include "ui/setup/qt/SetupStepStandInPage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "ui/setup/SetupAssistant.hpp"

namespace tarnwick {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The steps the walk shows: the plan's, else all eight.
std::vector<int> shownSteps(const SetupAssistant& walk) {
    if (walk.resumePlan()) return SetupResume::stepValues(walk.resumePlan()->steps);
    return {0, 1, 2, 3, 4, 5, 6, 7};
}

}  // namespace

QWidget* makeSetupStepStandInPage(const SetupAssistant& walk, const SetupStepStandInActions& actions) {
    auto say = [&](const std::string& key, const LocalizationArguments& args = {}) {
        return qs(actions.text ? actions.text(key, args) : key);
    };
    const auto step = static_cast<OnboardingStep>(walk.step);
    auto* page = new QWidget;
    page->setObjectName(QString("setup.step.%1").arg(toString(step)));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 28, 32, 24);

    const auto steps = shownSteps(walk);
    const auto at = std::find(steps.begin(), steps.end(), walk.step);
    const int number = at == steps.end() ? 1 : static_cast<int>(at - steps.begin()) + 1;
    auto* progress = new QLabel(say("sender.setup.progress.step", {{"current", std::to_string(number)},
                                                                   {"total", std::to_string(steps.size())}}));
    progress->setObjectName("setup.progress");
    column->addWidget(progress);

    auto* title = new QLabel(say(std::string("sender.onboarding.stand_in.") + toString(step)));
    title->setObjectName("setup.title");
    QFont font = title->font();
    font.setPointSizeF(20);
    font.setBold(true);
    title->setFont(font);
    title->setWordWrap(true);
    column->addWidget(title);
    if (step == OnboardingStep::welcome && actions.welcomeExtra) {
        if (QWidget* extra = actions.welcomeExtra()) column->addWidget(extra);
    }
    column->addStretch(1);

    auto* footer = new QHBoxLayout;
    auto* back = new QPushButton(say("sender.onboarding.back"));
    back->setObjectName("setup.back");
    back->setEnabled(walk.hasStepBefore(walk.step));
    auto* next = new QPushButton(say(step == OnboardingStep::ready ? "sender.onboarding.done" : "sender.onboarding.next"));
    next->setObjectName("setup.next");
    next->setDefault(true);
    footer->addWidget(back);
    footer->addStretch(1);
    footer->addWidget(next);
    column->addLayout(footer);
    // The actions replace this page, so they run after the click has returned.
    QObject::connect(back, &QPushButton::clicked, page, [back = actions.back] { if (back) back(); },
                     Qt::QueuedConnection);
    QObject::connect(next, &QPushButton::clicked, page, [next = actions.next] { if (next) next(); },
                     Qt::QueuedConnection);
    return page;
}

}  // namespace tarnwick

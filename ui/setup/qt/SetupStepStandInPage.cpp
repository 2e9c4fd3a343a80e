#include "ui/setup/qt/SetupStepStandInPage.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "ui/setup/SetupAssistant.hpp"
#include "ui/setup/qt/SetupChecklist.hpp"
#include "ui/setup/qt/SetupControls.hpp"
#include "ui/setup/qt/SetupPageFrame.hpp"

namespace tarnwick {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The steps the walk shows: the plan's, else all eight.
std::vector<int> shownSteps(const SetupAssistant& walk) {
    if (walk.resumePlan()) return SetupResume::stepValues(walk.resumePlan()->steps);
    return {0, 1, 2, 3, 4, 5, 6, 7};
}

// The extras as a checklist, with a link to set up each one that is not on.
QWidget* extrasPart(const SetupStepStandInActions& actions,
                    const std::function<QString(const std::string&, const LocalizationArguments&)>& say) {
    const auto extras = actions.extras();
    if (extras.empty()) return nullptr;
    auto* part = new QWidget;
    part->setObjectName("setup.extras");
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    std::vector<SetupChecklistItem> items;
    for (const auto& [name, on] : extras)
        items.push_back({say("sender.setup.extra." + name, {}).toStdString(), "", on ? SetupMark::done : SetupMark::pending});
    column->addWidget(new SetupChecklist(items, say("sender.setup.extra.on", {}).toStdString(), false, part), 0,
                      Qt::AlignHCenter);
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    links->addStretch(1);
    for (const auto& [name, on] : extras) {
        if (on) continue;
        auto* link = makeSetupLinkButton(say("sender.setup.extra.setUpNamed", {{"extra", say("sender.setup.extra." + name, {}).toStdString()}}),
                                         nullptr, part);
        link->setObjectName(qs("setup.extra." + name));
        QObject::connect(link, &QAbstractButton::clicked, part, [setUp = actions.setUpExtra, extra = name] {
            if (setUp) setUp(extra);
        }, Qt::QueuedConnection);
        links->addWidget(link);
    }
    links->addStretch(1);
    column->addLayout(links);
    return part;
}

}  // namespace

QWidget* makeSetupStepStandInPage(const SetupAssistant& walk, const SetupStepStandInActions& actions) {
    auto say = [&](const std::string& key, const LocalizationArguments& args) {
        return qs(actions.text ? actions.text(key, args) : key);
    };
    const auto step = static_cast<OnboardingStep>(walk.step);
    const auto steps = shownSteps(walk);
    const auto at = std::find(steps.begin(), steps.end(), walk.step);
    const int number = at == steps.end() ? 1 : static_cast<int>(at - steps.begin()) + 1;

    // The moves replace this page, so they run after the click has returned.
    auto* back = makeSetupGhostButton(say("sender.onboarding.back", {}), nullptr);
    back->setObjectName("setup.back");
    back->setEnabled(walk.hasStepBefore(walk.step));
    auto* next = makeSetupPrimaryButton(
        say(step == OnboardingStep::ready ? "sender.onboarding.done" : "sender.onboarding.next", {}), true, nullptr);
    next->setObjectName("setup.next");
    QObject::connect(back, &QAbstractButton::clicked, back, [move = actions.back] { if (move) move(); },
                     Qt::QueuedConnection);
    QObject::connect(next, &QAbstractButton::clicked, next, [move = actions.next] { if (move) move(); },
                     Qt::QueuedConnection);

    SetupPage page;
    if (walk.hasStepBefore(walk.step)) page.backAction = actions.back;
    page.progress = say("sender.setup.progress.step",
                        {{"current", std::to_string(number)}, {"total", std::to_string(steps.size())}});
    page.title = say(std::string("sender.onboarding.stand_in.") + toString(step), {});
    if (step == OnboardingStep::welcome && actions.welcomeExtra) page.terms = actions.welcomeExtra();
    if (step == OnboardingStep::ready && actions.extras) page.extra = extrasPart(actions, say);
    page.buttons = {back, next};
    QWidget* frame = makeSetupPageFrame(page);
    frame->setObjectName(QString("setup.step.%1").arg(toString(step)));
    next->setFocus();
    return frame;
}

}  // namespace tarnwick

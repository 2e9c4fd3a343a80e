/*
 * Builds the block of optional extras: a checklist with a row for each extra the caller reports,
 * and under it a centred row of links for those still off. The caller's callbacks supply the
 * wording, the list and the set-up action, and nothing is kept here between calls. The list is
 * read once per build, so a change of an extra shows only when the block is built again.
 */
#include "ui/setup/qt/SetupStepStandInPage.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>


#include "ui/setup/qt/SetupChecklist.hpp"
#include "ui/setup/qt/SetupControls.hpp"

namespace tarnwick {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The extras as a checklist, with a link to set up each one that is not on.
QWidget* extrasPart(const SetupStepStandInActions& actions,
                    const std::function<QString(const std::string&, const LocalizationArguments&)>& say) {
    if (!actions.extras) return nullptr;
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
        // Queued, so the click has been fully handled before the set-up runs and possibly removes
        // this block. The closure holds its own copies of the callback and the name.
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

QWidget* makeSetupExtrasPart(const SetupStepStandInActions& actions) {
    auto say = [&](const std::string& key, const LocalizationArguments& args) {
        // Without a text callback the key itself is shown.
        return qs(actions.text ? actions.text(key, args) : key);
    };
    return extrasPart(actions, say);
}

}  // namespace tarnwick

/*
 * Turns a follow state and a device kind into localisation keys, then into widgets.
 * TrackpadFollowRowContent::make takes the decisions without making a widget, so its result can be
 * compared as a value; makeTrackpadFollowRow resolves the keys through the port's text callback
 * and adds the parts whose keys are set. A changed state needs a new row, since the widgets are
 * not updated afterwards.
 */
#include "ui/home/qt/TrackpadFollowRow.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/qt/Keycaps.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"

namespace tarnwick {

// Starts with no optional keys and fills in those the state calls for, so a missing key means that
// part isn't shown. The switch has no default: a state without a case would leave valueKey empty
// and the mark off.
TrackpadFollowRowContent TrackpadFollowRowContent::make(TrackpadFollowState state, PointerHomeNudge::Device device) {
    const std::string kind = PointerHomeNudge::toString(device);
    TrackpadFollowRowContent c;
    c.tile = device == PointerHomeNudge::Device::trackpad ? TarnGlyph::trackpad : TarnGlyph::mouse;
    c.labelKey = "sender.home.device_" + kind;
    const std::string goesBack = "sender.trackpad_follow.goes_back";
    switch (state) {
        case TrackpadFollowState::onThisMac:
            c.noteKey = goesBack;
            c.valueKey = "sender.home.device_on_mac";
            c.mark = Mark::ok;
            break;
        case TrackpadFollowState::connecting:
            c.noteKey = goesBack;
            c.valueKey = "sender.trackpad_follow.connecting";
            c.mark = Mark::spinner;
            break;
        case TrackpadFollowState::onIMac:
            c.noteKey = goesBack;
            c.valueKey = "sender.home.device_on_imac";
            c.mark = Mark::off;
            break;
        // The only state with a hint. It sets both failureKey and fixKey, which the row needs
        // together, and leaves out the goes-back note. If the device's string is mouse, the two
        // are sender.trackpad_follow.mouse_failed and sender.trackpad_follow.mouse_failed_fix.
        case TrackpadFollowState::switchFailed:
            c.valueKey = "sender.home.device_on_imac";
            c.mark = Mark::amber;
            c.failureKey = "sender.trackpad_follow." + kind + "_failed";
            c.fixKey = "sender.trackpad_follow." + kind + "_failed_fix";
            break;
        case TrackpadFollowState::notPaired:
            c.valueKey = "sender.home.device_on_imac";
            c.mark = Mark::off;
            c.buttonKey = "sender.trackpad_follow.pair";
            break;
    }
    return c;
}

QWidget* makeTrackpadFollowRow(const TrackpadFollowFacts& facts, bool first, TrackpadFollowRowPort port,
                               QWidget* parent) {
    const auto content = TrackpadFollowRowContent::make(facts.state, facts.deviceKind);
    auto* box = new QWidget(parent);
    box->setObjectName("trackpadFollow.row");
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* row = new TarnPageRow(first);
    row->add(makeFeatureTile(content.tile));
    std::optional<QString> note;
    if (content.noteKey) note = qs(port.text(*content.noteKey));
    row->add(new PageLabel(qs(port.text(content.labelKey)), note), 1);
    QWidget* value = nullptr;
    const QString valueText = qs(port.text(content.valueKey));
    if (content.mark == TrackpadFollowRowContent::Mark::spinner) {
        value = new QWidget;
        auto* h = new QHBoxLayout(value);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* spinner = new TarnSpinner(12, 1.6, false);  // drawn still
        spinner->setObjectName("trackpadFollow.spinner");
        h->addWidget(spinner, 0, Qt::AlignVCenter);
        h->addWidget(makePageValue(valueText), 0, Qt::AlignVCenter);
    } else {
        // The spinner was handled above, so whatever is neither ok nor amber is off here.
        const DotTone tone = content.mark == TrackpadFollowRowContent::Mark::ok      ? DotTone::ok
                             : content.mark == TrackpadFollowRowContent::Mark::amber ? DotTone::amber
                                                                                      : DotTone::off;
        value = makeStatusValue(valueText, tone);
    }
    value->setObjectName("trackpadFollow.status");
    row->add(value);
    if (content.buttonKey) {
        auto* button = new KitButton(qs(port.text(*content.buttonKey)), port.pair);
        button->setObjectName("trackpadFollow.pair");
        row->add(button);
    }
    stack->addWidget(row);
    // The hint goes under the row in the stack, not inside it; a failure key without its fix key
    // shows none.
    if (content.failureKey && content.fixKey) {
        auto* hint = new HintLine(HintTone::amber, qs(port.text(*content.failureKey)), qs(port.text(*content.fixKey)),
                                  qs(port.text("sender.trackpad_follow.try_again")), port.tryAgain);
        hint->setObjectName("trackpadFollow.hint");
        stack->addWidget(hint);
    }
    return box;
}

}  // namespace tarnwick

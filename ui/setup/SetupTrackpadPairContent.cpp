/*
 * Turns the pairing state of the trackpad page into everything the page shows: words, picture,
 * steps or tips, and buttons. One situation is chosen first, and each helper then fills its own
 * part of the content by switching on it. Texts are looked up by keys put together from the
 * device, the connection method, the Bluetooth side and the forwarding choice, so the words these
 * enums convert to are part of the key names. The state is only read, and the result holds no
 * reference to it.
 */
#include "ui/setup/SetupTrackpadPairContent.hpp"

#include <array>
#include <string_view>

#include "input/trackpad/PointerHomeNudgeController.hpp"
#include "platform/ModifierKeyNames.hpp"

namespace tarnwick {

const char* toString(TrackpadForwarding forwarding) {
    switch (forwarding) {
        // These letters end the text keys for a device that stays with the iMac, and
        // trackpadForwardingFrom reads the same three back, so both functions must change
        // together.
        case TrackpadForwarding::smoothScrolling: return "a";
        case TrackpadForwarding::smoothScrollingAndPinch: return "b";
        case TrackpadForwarding::asToday: return "c";
    }
    return "a";
}

std::optional<TrackpadForwarding> trackpadForwardingFrom(std::string_view raw) {
    if (raw == "a") return TrackpadForwarding::smoothScrolling;
    if (raw == "b") return TrackpadForwarding::smoothScrollingAndPinch;
    if (raw == "c") return TrackpadForwarding::asToday;
    return std::nullopt;
}

std::optional<SetupTrackpadPairState::BluetoothOff> SetupTrackpadPairState::bluetoothOffFrom(std::string_view raw) {
    if (raw == "mac") return BluetoothOff::mac;
    if (raw == "imac") return BluetoothOff::imac;
    return std::nullopt;
}

namespace {

using Content = SetupTrackpadPairContent;
using Situation = Content::Situation;
using Action = Content::Action;
using Method = PointerHomeNudge::ConnectionMethod;

// White space and line breaks, ASCII and Unicode, in UTF-8.
constexpr std::array<std::string_view, 23> kSpaces{
    " ", "\t", "\n", "\r", "\f", "\v", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE3\x80\x80"};

// Cuts white space from both ends by narrowing the view, without copying, so the result is valid
// only as long as the text behind it. Whole UTF-8 sequences are removed, not single bytes. A pass
// that cut something is followed by another, because a space later in the table may uncover an
// earlier one: a no-break space, a plain space and "Pad" need two cutting passes. Text of nothing
// but spaces ends up empty.
std::string_view trimmed(std::string_view text) {
    for (bool cut = true; cut && !text.empty();) {
        cut = false;
        for (std::string_view space : kSpaces) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                cut = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                cut = true;
            }
        }
    }
    return text;
}

std::string deviceWord(const SetupTrackpadPairState& s) { return PointerHomeNudge::toString(s.device); }

std::vector<std::string> stepsOf(const SetupTrackpadPairState& s, const Content::Text& text) {
    std::vector<std::string> steps;
    for (int n = 1; n <= 3; ++n) {
        // The third step over a cable has its own text; the other steps share their keys with the
        // nudge controller.
        const std::string key = n == 3 && s.method == Method::cable ? "sender.trackpad_follow.step_3"
                                                                     : PointerHomeNudgeController::stepKey(n, s.method);
        steps.push_back(text(key, {}));
    }
    return steps;
}

// Title, line and status of each situation.
void wordsOf(Content& c, const SetupTrackpadPairState& s, const Content::Text& text) {
    const std::string d = deviceWord(s);
    const std::string follow = "sender.trackpad_follow.", setup = "sender.setup.trackpad.";
    switch (c.situation) {
        case Situation::waiting:
        case Situation::paired:
            c.title = text(follow + d + "_title", {});
            c.line = text(follow + d + "_body", {});
            break;
        case Situation::bluetoothOff: {
            // The side can be read without a check because situationOf answers bluetoothOff only
            // when it is set.
            const std::string side = SetupTrackpadPairState::toString(*s.bluetoothOff);
            c.title = text(follow + "bluetooth_" + side + "_title", {});
            c.line = text(follow + "bluetooth_" + side + "_body", {});
            c.status = text(follow + "bluetooth_" + side + "_status", {});
            c.note = text(follow + "bluetooth_" + side + "_path", {});
            return;
        }
        case Situation::stays:
            c.title = text(setup + d + "_stays", {});
            c.line = text(follow + d + "_not_now_" + toString(s.forwarding), {});
            c.status = text(setup + d + "_status", {});
            c.note = text(follow + "pair_later", {});
            return;
    }
    // Waiting and paired share their title and line above and part here over the status.
    if (c.situation == Situation::waiting) {
        c.status = text(setup + d + "_waiting", {});
        return;
    }
    const std::string_view name = s.productName ? trimmed(*s.productName) : std::string_view();
    // A name that is missing or blank after trimming falls back to the device's general name, so
    // the sentence has no gap.
    c.status = text(follow + "paired", {{"name", name.empty() ? text(setup + d + "_name", {}) : std::string(name)}});
}

void blockOf(Content& c, const SetupTrackpadPairState& s, const std::string& swipeKey, const Content::Text& text) {
    switch (c.situation) {
        case Situation::waiting:
            c.spinner = true;
            c.steps = stepsOf(s, text);
            // The link's key follows the method in use now, and its action swaps to the other one.
            c.link = Content::Button{text(std::string("sender.pointer_home.") + PointerHomeNudge::toString(s.method) +
                                              "_alternate",
                                          {}),
                                     Action::swapMethod};
            break;
        case Situation::paired:
            c.tone = Content::Tone::ok;
            c.tips = {{Content::Tip::Glyph::display, text("sender.setup.trackpad.desktop", {{"key", Content::keySign(swipeKey)}}),
                       text("sender.setup.trackpad.desktop_detail", {})},
                      {Content::Tip::Glyph::keyboard, text("sender.setup.trackpad.keyboard", {}),
                       text("sender.setup.trackpad.keyboard_detail", {})}};
            break;
        case Situation::bluetoothOff: c.tone = Content::Tone::bad; break;
        case Situation::stays: c.spacing = 10.4; break;
    }
}

void buttonsOf(Content& c, const SetupTrackpadPairState& s, const Content::Text& text) {
    const Content::Button done{text("sender.onboarding.done", {}), Action::done};
    const Content::Button notNow{text("sender.trackpad_follow.not_now", {}), Action::notNow};
    // Done is the default main button; only bluetoothOff replaces it, with the action that helps
    // on the side where Bluetooth is off.
    c.primary = done;
    switch (c.situation) {
        case Situation::waiting: c.ghost = notNow; break;
        case Situation::bluetoothOff:
            c.ghost = notNow;
            c.primary = *s.bluetoothOff == SetupTrackpadPairState::BluetoothOff::mac
                            ? Content::Button{text("sender.trackpad_follow.bluetooth_mac_open", {}),
                                              Action::openBluetoothSettings}
                            : Content::Button{text("sender.trackpad_follow.bluetooth_imac_show", {}), Action::showOnIMac};
            break;
        case Situation::stays: c.ghost = Content::Button{text("sender.setup.trackpad.back", {}), Action::back}; break;
        // Once paired there is nothing left to put off, so no second button is set.
        case Situation::paired: break;
    }
}

}  // namespace

// The order decides when several facts hold. A paired device wins over an earlier "not now", and
// "not now" wins over Bluetooth being off: with both of those set and nothing paired, the answer
// is stays.
Situation SetupTrackpadPairContent::situationOf(const SetupTrackpadPairState& s) {
    if (s.follow != TrackpadFollowState::notPaired) return Situation::paired;
    if (s.notNow) return Situation::stays;
    if (s.bluetoothOff) return Situation::bluetoothOff;
    return Situation::waiting;
}

// Answers one of the kinds the trackpad drawing knows. Paired and stays ignore the device;
// otherwise a mouse has one picture for both methods, and a trackpad gets "bt" or the empty kind
// for its cable.
std::string SetupTrackpadPairContent::artKindOf(const SetupTrackpadPairState& s) {
    switch (situationOf(s)) {
        case Situation::paired: return "ok";
        case Situation::stays: return "stay";
        case Situation::waiting:
        case Situation::bluetoothOff: break;
    }
    if (s.device == PointerHomeNudge::Device::mouse) return "mouse";
    // With Bluetooth off on either side the trackpad shows its cable.
    return !s.bluetoothOff && s.method == Method::bluetooth ? "bt" : "";
}

std::string SetupTrackpadPairContent::keySign(const std::string& swipeKey) { return std::string(swipeKeyCap(swipeKey)); }

SetupTrackpadPairContent SetupTrackpadPairContent::make(const SetupTrackpadPairState& state,
                                                        const std::string& swipeKey, const Text& text) {
    Content c;
    // The situation must be set before the three helpers run, since each of them switches on it.
    c.situation = situationOf(state);
    c.tall = c.situation == Situation::stays;
    c.artKind = artKindOf(state);
    // The picture of the iMac with its trackpad needs more room than the laptop pictures, 88.4
    // against 78.
    c.artHeight = c.tall ? 88.4 : 78;
    c.footer = text("sender.setup.trackpad.last_step", {});
    wordsOf(c, state, text);
    blockOf(c, state, swipeKey, text);
    buttonsOf(c, state, text);
    return c;
}

}  // namespace tarnwick

/*
 * Turns the walk into what a step page says and offers. SetupPageState::of() takes a snapshot of
 * the walk for the shown step, and the functions after it read only that snapshot to choose title,
 * body, status, links and buttons, so one snapshot gives one consistent page. Each of them
 * switches on the step and then on the step's own state, with the more specific causes tested
 * first. Texts are mostly localization keys with arguments; the VPN sentence is the exception and
 * is passed on as finished text.
 */
#include "ui/setup/SetupPageModel.hpp"

#include <algorithm>

#include "pairing/PairingCodePanel.hpp"
#include "ui/setup/SetupStepNumbers.hpp"

namespace tarnwick {
namespace {

using Step = OnboardingStep;
using CableStep = SetupAssistant::CableStep;
using Case = SetupAssistant::PairPage::Case;
using Failure = SetupAssistant::PairingFailure;
using Pill = SetupPagePill;

// Fills the key and its arguments and leaves the third member, the finished text, empty.
SetupPageText key(std::string k, LocalizationArguments args = {}) { return {std::move(k), std::move(args), {}}; }

// The cable page reads as waiting while its answer is held.
CableStep shownCable(const SetupPageState& s) { return s.cableAnswerHeld ? CableStep::waiting : s.cableStep; }

// The UTF-8 scalars of a text.
std::vector<char32_t> scalars(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length. For the bytes C3 A9, n is 2, the lead keeps 3, and (3 <<
        // 6) | 0x29 gives 0xE9. The input is taken to be valid UTF-8; malformed bytes are not
        // reported.
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        // The size check stops a sequence cut off at the end of the text from being read past it.
        for (int k = 1; k < n && i + k < text.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(v);
        i += n;
    }
    return out;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, since an empty match is
    // found at every position.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\r");
    // A text of nothing but whitespace has no first position, and substr() would throw on npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
}

// Rules refuse the walk's link (a firewall, a VPN): a page past the cable
// says so, as the status does, rather than blaming the cable.
bool refusedByRules(const SetupPageState& s) {
    return s.cableStep == CableStep::localNetworkDenied || s.cableStep == CableStep::vpnBlocked;
}

SetupPageText refusalTitle(const SetupPageState& s) {
    if (s.cableStep == CableStep::vpnBlocked) return key("sender.setup.v2.vpn_title", {{"vpn", s.vpnName}});
    return key("sender.setup.v2.local_network_title", {{"brand", s.brand}});
}

SetupPageText refusalBody(const SetupPageState& s) {
    if (s.cableStep == CableStep::vpnBlocked) return SetupPageText{{}, {}, setupVPNSentence(s.vpnText, s.vpnSentence)};
    return key("sender.setup.v2.local_network_body", {{"brand", s.brand}});
}

// The pairing could not reach the iMac because rules refuse the link.
bool unreachableByRules(const SetupPageState& s) {
    // The reason has to be unreachable: an expired code or a refusal by the iMac keeps its own
    // text even while rules block the link.
    return s.pairPage.kind == Case::failed && s.pairPage.failure == Failure::unreachable && refusedByRules(s);
}

// The pairing never dialled because the keyring refused its keys: the page
// names the keyring, as the status and the alert do, never the cable.
bool unreachableByKeyring(const SetupPageState& s) {
    return s.pairPage.kind == Case::failed && s.pairPage.failure == Failure::unreachable && s.keyringRefused;
}

// The codes matched but the keyring did not keep the pairing: the page names
// the keyring, never a confirmation that the iMac did give.
bool notKeptByKeyring(const SetupPageState& s) { return s.pairPage.kind == Case::failed && s.pairingNotKept; }

}  // namespace

// Copies what the walk itself knows. Fields not assigned here, such as screenRecording, brand, the
// VPN texts and the held flags, keep their defaults, so a caller that needs them sets them
// afterwards.
SetupPageState SetupPageState::of(const SetupAssistant& walk, int shownStep) {
    SetupPageState s;
    s.step = std::clamp(shownStep, 0, static_cast<int>(Step::ready));
    s.cableStep = walk.cableStep();
    // Looks at the walk's own step rather than shownStep, and at the cable still being waited for:
    // once the cable step changes, the offer ends even if the code was asked for.
    s.cableCodeOffered = walk.cableCodeAsked && walk.step == kCable && s.cableStep == CableStep::waiting;
    s.cableIsUSB = walk.cableIsUSB;
    s.cableIssue = walk.cableIssue.has_value();
    s.cableConnected = walk.cableConnected;
    s.cableCannotCarryPicture =
        walk.problem && walk.problem->is(SetupProblemState::Simple::cableCannotCarryPicture);
    s.pairPage = walk.pairPage();
    s.imacName = walk.imacName;
    // The iMac by the name the walk found it under, else by its pairing's name.
    s.imacDisplayName = friendlyReceiverName(walk.imacName ? walk.imacName : walk.pairedReceiverName, "iMac");
    s.pairedIMacName = s.imacDisplayName;
    s.keyringRefused = walk.keyringRefused();
    s.pairingNotKept = walk.pairingNotKept();
    s.policy = walk.pairingMandatory() ? PairingPolicy::mandatory : PairingPolicy::optional;
    s.encrypted = walk.linkEncrypted();
    s.pairedLine = walk.pairedLine();
    s.receiverNotFound = walk.problem && walk.problem->is(SetupProblemState::Simple::receiverNotFound);
    s.picture = walk.pictureState;
    s.keyboard = walk.keyboardPage();
    s.keyboardChecklist = walk.keyboardChecklist();
    return s;
}

std::optional<SetupPageText> setupFinishCaption(const SetupPageState& s) {
    // An encrypted link takes precedence over the paired line. With neither there is no caption at
    // all.
    if (s.encrypted) return key("sender.setup.v2.encrypted_link", {{"name", s.pairedIMacName}});
    if (!s.pairedLine) return std::nullopt;
    // Never a bare address: the walk's own name for the iMac stands in.
    const std::string name = friendlyReceiverName(s.pairedLine->name, s.pairedIMacName);
    return key(SetupAssistant::pairedTextKey(s.pairedLine->kind), {{"name", name}});
}

// A case that returns nothing breaks out to the last line, so the ready step and any value outside
// the enums get the done title. A new page state therefore needs its own return here, or it will
// read as finished.
SetupPageText setupStepTitle(const SetupPageState& s) {
    using SR = SetupScreenRecordingPage;
    const LocalizationArguments name{{"name", s.imacDisplayName}};
    switch (s.step) {
    case kWelcome: return key("sender.setup.v2.welcome_title");
    case kScreenRecording:
        switch (s.screenRecording) {
        case SR::ask: return key("sender.setup.v2.screen_rec_title");
        case SR::inSettings: return key("sender.setup.v2.screen_rec_turn_on");
        case SR::stillOff: return key("sender.setup.problem.screen_recording");
        case SR::restart: return key("sender.setup.problem.restart");
        case SR::on: return key("sender.setup.v2.screen_rec_on");
        }
        break;
    case kKeyboard:
        switch (s.keyboard) {
        case SetupKeyboardPage::neither: return key("sender.setup.v2.kbd_title");
        case SetupKeyboardPage::accessibilityDone: return key("sender.setup.v2.kbd_input_monitoring_title");
        case SetupKeyboardPage::bothAllowed: return key("sender.setup.v2.kbd_ready_title");
        }
        break;
    case kIMacApp:
        // A found iMac wins over the search having run long.
        if (s.imacName) return key("sender.onboarding.found", {{"name", *s.imacName}});
        if (s.stillLooking()) return key("sender.setup.problem.discovery");
        return key("sender.setup.v2.imac_ready_title");
    case kCable:
        // Goes through shownCable(), so with a held answer even a connected cable still gets the
        // waiting title.
        switch (shownCable(s)) {
        case CableStep::vpnBlocked: return key("sender.setup.v2.vpn_title", {{"vpn", s.vpnName}});
        case CableStep::localNetworkDenied: return key("sender.setup.v2.local_network_title", {{"brand", s.brand}});
        case CableStep::badCable: return key("sender.setup.problem.cable");
        case CableStep::connected:
            return key(s.cableIsUSB ? "sender.setup.v2.connected_usb" : "sender.setup.v2.connected_thunderbolt");
        case CableStep::waiting:
            if (s.cableCodeOffered) return key("sender.setup.v2.cable_code_title", {{"name", s.pairedIMacName}});
            return key("sender.setup.v2.cable_title");
        }
        break;
    case kPairing:
        // These checks come before the switch because all three are failed pairings that would
        // otherwise get a general failure text. The order matters: with the keyring refusing its
        // keys and a VPN blocking the link at once, the keyring is named. setupStepBody() must
        // test in the same order, or title and body would tell different causes.
        if (notKeptByKeyring(s)) return key("sender.setup.v2.pair_not_kept_title");
        if (unreachableByKeyring(s)) return key("sender.setup.v2.pair_keyring_title");
        if (unreachableByRules(s)) return refusalTitle(s);
        switch (s.pairPage.kind) {
        case Case::code: return key("sender.setup.v2.pair_title");
        case Case::waitingForIMac: return key("sender.setup.v2.pair_waiting_title");
        case Case::connecting: return key("sender.setup.v2.pair_connecting_title", name);
        case Case::paired: return key("sender.setup.v2.paired", name);
        case Case::failed:
            // A failed page without a reason reads as notConfirmed, matching pairKey().
            switch (s.pairPage.failure.value_or(Failure::notConfirmed)) {
            case Failure::codesDiffer: return key("sender.setup.v2.pair_differ_title");
            case Failure::timedOut: return key("sender.setup.v2.pair_expired_title");
            case Failure::imacRefused: return key("sender.setup.v2.pair_refused_title", name);
            case Failure::notConfirmed: return key("sender.setup.problem.confirmation");
            case Failure::unreachable: return key("sender.panel.cant_reach", {{"device", s.imacDisplayName}});
            }
        }
        break;
    case kDisplayMode: return key("sender.setup.v2.mode_title");
    default: break;
    }
    return key("sender.setup.v2.done_title");
}

// Returns nothing where the title says it all, as with a granted permission, a found iMac or a
// connected cable. The cases mirror setupStepTitle() and have to change together with it.
std::optional<SetupPageText> setupStepBody(const SetupPageState& s) {
    using SR = SetupScreenRecordingPage;
    switch (s.step) {
    case kWelcome: return key("sender.setup.v2.welcome_body");
    case kScreenRecording:
        switch (s.screenRecording) {
        case SR::ask: return key("sender.setup.v2.screen_rec_body");
        case SR::inSettings: return key("sender.setup.v2.screen_rec_waiting");
        case SR::stillOff: return key("sender.setup.v2.screen_rec_problem_body");
        case SR::restart: return key("sender.setup.v2.restart_body");
        case SR::on: return std::nullopt;
        }
        break;
    case kKeyboard:
        if (s.keyboard == SetupKeyboardPage::bothAllowed) return std::nullopt;
        return key("sender.setup.v2.kbd_body");
    case kIMacApp:
        if (s.imacName) return std::nullopt;
        if (s.stillLooking()) return key("sender.setup.v2.discovery_body");
        return key("sender.setup.v2.imac_ready_body");
    case kCable:
        switch (shownCable(s)) {
        // The sentence is already readable text, so it goes into the third member with no key to
        // look up.
        case CableStep::vpnBlocked: return SetupPageText{{}, {}, setupVPNSentence(s.vpnText, s.vpnSentence)};
        case CableStep::localNetworkDenied: return key("sender.setup.v2.local_network_body", {{"brand", s.brand}});
        case CableStep::badCable: return key("sender.setup.v2.cable_bad_body");
        case CableStep::connected: return std::nullopt;
        case CableStep::waiting:
            return key(s.cableCodeOffered ? "sender.setup.v2.cable_code_body" : "sender.setup.v2.cable_body");
        }
        break;
    case kPairing:
        if (notKeptByKeyring(s)) return key("sender.setup.v2.pair_not_kept_body", {{"name", s.imacDisplayName}});
        if (unreachableByKeyring(s)) return key("sender.setup.v2.pair_keyring_body", {{"name", s.imacDisplayName}});
        if (unreachableByRules(s)) return refusalBody(s);
        switch (s.pairPage.kind) {
        case Case::code: return key("sender.setup.v2.pair_code_body", {{"name", s.imacDisplayName}});
        case Case::waitingForIMac:
        case Case::connecting:
        case Case::paired: return std::nullopt;
        case Case::failed:
            switch (s.pairPage.failure.value_or(Failure::notConfirmed)) {
            case Failure::codesDiffer: return key("sender.setup.v2.pair_differ_body");
            case Failure::timedOut: return key("sender.setup.v2.pair_expired_body");
            case Failure::imacRefused: return key("sender.setup.v2.pair_refused_body");
            case Failure::notConfirmed: return key("sender.setup.v2.confirmation_body");
            case Failure::unreachable: return key("sender.panel.cant_reach_body");
            }
        }
        break;
    case kDisplayMode: return key("sender.setup.v2.mode_body");
    default: break;
    }
    return std::nullopt;
}

// A known sentence is used as it is. Otherwise the text is cut down to what follows its separator
// and made into a sentence: "vpn on: open settings" loses its start, gets a capital and a period,
// and comes out as "Open settings."
std::string setupVPNSentence(const std::string& text, const std::optional<std::string>& known) {
    if (known) return *known;
    std::string body = text;
    // The separators are tried in this order, not by where they stand in the text, and only the
    // first one found cuts. "A: B : C" is therefore cut at " : " and leaves "C". A text with none
    // of them is kept whole.
    for (const char* separator : {" : ", ": ", "\xEF\xBC\x9A"}) {
        const auto at = body.find(separator);
        if (at == std::string::npos) continue;
        body = body.substr(at + std::string(separator).size());
        break;
    }
    replaceAll(body, "\xE2\x86\x92", "\xE2\x80\xBA");
    body = trimmed(body);
    // Needed before body[0] and all.back() below, neither of which may be used on an empty text.
    if (body.empty()) return body;
    // Only a plain a to z is raised. A first letter of several bytes stays as it is, since
    // changing one byte would break it.
    if (body[0] >= 'a' && body[0] <= 'z') body[0] = static_cast<char>(body[0] - 'a' + 'A');
    // The last character may take several bytes, so the ending is compared by scalar and not by
    // byte.
    const auto all = scalars(body);
    const char32_t last = all.back();
    const std::u32string ends = U".\u3002!\uFF01?\uFF1F";
    if (ends.find(last) != std::u32string::npos) return body;
    // One ideograph anywhere in the text is enough to choose the full-width ending; a text without
    // any gets a plain period.
    const bool ideograph = std::any_of(all.begin(), all.end(), [](char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; });
    return body + (ideograph ? "\xE3\x80\x82" : ".");
}

// An empty status means that the page has no extra. setupPageHasExtra() makes the same choice
// separately, so a status added or dropped here must be changed there as well.
SetupPageStatus setupStatusPart(const SetupPageState& s) {
    using T = Pill::Tone;
    using M = Pill::Mark;
    using K = SetupPageStatus::Kind;
    // Only the pills with the ok tone are given a pop value. A pop of 0 is still a value and
    // differs from none.
    auto pill = [](std::string k, T tone, M mark, std::optional<int> pop = std::nullopt) {
        return SetupPageStatus{K::pill, Pill{std::move(k), tone, mark, pop}};
    };
    switch (s.step) {
    case kWelcome: return {};
    case kScreenRecording:
        if (s.screenRecording == SetupScreenRecordingPage::on) return pill("sender.setup.v2.screen_rec_ready", T::ok, M::dot, 260);
        if (s.screenRecording == SetupScreenRecordingPage::stillOff)
            return pill("sender.setup.v2.screen_rec_problem_status", T::bad, M::dot);
        return {};
    case kKeyboard: return {K::keyboardChecklist, std::nullopt};
    case kIMacApp:
        if (s.imacName) return pill("sender.setup.v2.imac_open_status", T::ok, M::dot, 0);
        if (s.stillLooking()) return pill("sender.setup.v2.still_looking", T::standard, M::spinner);
        return pill("sender.onboarding.looking", T::standard, M::spinner);
    case kCable:
        if (s.cableCodeOffered) return {};
        // The problems are tested before cableConnected, so a cable that is connected but has an
        // issue shows the missing picture connection and not that it is ready to pair.
        if (s.cableStep == CableStep::localNetworkDenied) return pill("sender.setup.v2.local_network_off", T::bad, M::dot);
        if (s.cableIssue || s.cableCannotCarryPicture) return pill("sender.setup.v2.no_picture_connection", T::bad, M::dot);
        if (s.cableConnected) return pill("sender.setup.v2.ready_to_pair", T::ok, M::dot, 0);
        return pill("sender.setup.v2.waiting_cable", T::standard, M::spinner);
    case kPairing:
        switch (s.pairPage.kind) {
        case Case::code:
            if (s.policy == PairingPolicy::mandatory) return {};
            return pill("sender.setup.v2.confirm_on_imac", T::standard, M::lock);
        case Case::waitingForIMac: return pill("sender.setup.v2.pair_waiting_imac", T::standard, M::spinner);
        case Case::failed:
            // Only a denied local network has a pill of its own. A VPN block gets the general not
            // paired pill, while the title and body name the VPN.
            if (unreachableByRules(s) && s.cableStep == CableStep::localNetworkDenied)
                return pill("sender.setup.v2.local_network_off", T::bad, M::dot);
            return pill("sender.setup.v2.not_paired", T::bad, M::dot);
        case Case::connecting: return pill("sender.setup.v2.pair_starting_link", T::standard, M::spinner);
        case Case::paired: return pill("sender.setup.v2.pair_encrypted", T::ok, M::lock, 0);
        }
        return {};
    case kDisplayMode:
        // A picture asked for while rules refuse the link: the pill says what refuses it.
        if (s.picture != SetupPictureState::idle && s.cableStep == CableStep::localNetworkDenied)
            return {K::modePicker, Pill{"sender.setup.v2.local_network_off", T::bad, M::dot, {}}};
        // The mode picker is there in all three states; connecting and failed add a pill to it,
        // idle does not.
        switch (s.picture) {
        case SetupPictureState::connecting: return {K::modePicker, Pill{"sender.setup.v2.connecting", T::standard, M::spinner, {}}};
        case SetupPictureState::failed: return {K::modePicker, Pill{"sender.setup.problem.picture", T::bad, M::dot, {}}};
        case SetupPictureState::idle: return {K::modePicker, std::nullopt};
        }
        return {};
    default: return {K::finish, std::nullopt};
    }
}

// Gives at most one link, and only for states where the person has to do something outside the
// normal way forward. An empty list lets setupButtonRow() use the step's own buttons.
std::vector<std::string> setupPageLinks(const SetupPageState& s) {
    switch (s.step) {
    case kScreenRecording:
        if (s.screenRecording == SetupScreenRecordingPage::stillOff) return {"sender.setup.action.settings"};
        break;
    case kIMacApp:
        // The name is checked too, so the discovery link goes away as soon as an iMac is found.
        if (s.stillLooking() && !s.imacName) return {"sender.setup.action.discovery"};
        break;
    case kCable:
        if (s.cableStep == CableStep::badCable) return {"sender.setup.v2.get_right_cable"};
        break;
    case kPairing:
        if (notKeptByKeyring(s)) return {"sender.setup.action.retry"};
        // An expired code offers a new code; the other failures offer a plain retry.
        if (s.pairPage.kind == Case::failed)
            return {s.pairPage.failure == Failure::timedOut ? "sender.setup.v2.pair_new_code" : "sender.setup.action.retry"};
        break;
    default: break;
    }
    return {};
}

// Links replace the step's buttons instead of joining them. On a failed pairing,
// setupStepButtons() gives nothing and the row is the single retry link; with screen recording
// still off, the settings link takes the place of the button that would request the permission.
std::vector<SetupPageButton> setupButtonRow(const SetupPageState& s) {
    const auto links = setupPageLinks(s);
    if (links.empty()) return setupStepButtons(s);
    std::vector<SetupPageButton> row;
    for (const auto& link : links) row.push_back({SetupPageButton::Kind::primary, link, true, SetupPageAction::pageLink, 0});
    return row;
}

// The last value of a button is a step, and its meaning depends on the action: goToNext carries
// the page to go to, so screen recording passes kKeyboard, while continueFrom carries the page
// being left, so the cable page passes kCable. The other actions pass 0.
std::vector<SetupPageButton> setupStepButtons(const SetupPageState& s) {
    using A = SetupPageAction;
    constexpr auto primary = SetupPageButton::Kind::primary;
    constexpr auto ghost = SetupPageButton::Kind::ghost;
    const std::string next = "sender.onboarding.continue";
    const std::string settings = "sender.setup.action.settings";
    switch (s.step) {
    case kWelcome: return {{primary, next, true, A::acceptWelcome, 0}};
    case kScreenRecording:
        // Tested before the permission state, so a held button stays the settings button even if
        // the permission has meanwhile turned on.
        if (s.recordingButtonHeld) return {{primary, settings, true, A::requestScreenRecording, 0}};
        switch (s.screenRecording) {
        case SetupScreenRecordingPage::restart: return {{primary, "sender.setup.action.restart", true, A::relaunch, 0}};
        case SetupScreenRecordingPage::on: return {{primary, next, true, A::goToNext, kKeyboard}};
        default: return {{primary, settings, true, A::requestScreenRecording, 0}};
        }
    case kKeyboard:
        // Both permissions are not enough while the button is held; until then the settings button
        // stays.
        if (s.keyboard == SetupKeyboardPage::bothAllowed && !s.keyboardButtonHeld)
            return {{primary, next, true, A::goToNext, kIMacApp}};
        return {{primary, settings, true, A::requestKeyboardPermission, 0}};
    case kIMacApp:
        if (s.imacName) return {{primary, next, true, A::goToNext, kCable}};
        // Without an iMac there is nothing to continue to, so the row stays empty unless
        // setupPageLinks() adds the discovery link.
        return {};
    case kCable:
        switch (shownCable(s)) {
        case CableStep::vpnBlocked: return {{primary, "", true, A::openVPNSettings, 0}};
        // Rules refuse the link: no setting here opens them, and nothing
        // dials again by itself once the attempt has ended; once the rules
        // allow the link, the person asks for the next dial.
        case CableStep::localNetworkDenied: return {{primary, "sender.setup.action.retry", true, A::retryConnection, 0}};
        // Empty because setupPageLinks() supplies the button for this state.
        case CableStep::badCable: return {};
        case CableStep::connected: return {{primary, next, true, A::continueFrom, kCable}};
        case CableStep::waiting:
            // The waiting page has two forms: the offered code comes with a way back and the help
            // page, otherwise a single button asks for the code.
            if (s.cableCodeOffered)
                return {{ghost, "sender.setup.v2.cable_code_back", true, A::cableCodeBack, 0},
                        {primary, "sender.setup.v2.cable_code_open", true, A::openCablesHelp, 0}};
            return {{ghost, "sender.setup.v2.cable_code_ask", true, A::askCableCode, 0}};
        }
        return {};
    case kPairing:
        switch (s.pairPage.kind) {
        case Case::code:
            // Unless the policy is mandatory the code page has no buttons here; its pill asks for
            // the confirmation on the iMac.
            if (s.policy != PairingPolicy::mandatory) return {};
            return {{ghost, "sender.setup.v2.codes_differ", true, A::codesDiffer, 0},
                    {primary, "sender.setup.v2.codes_match", true, A::codesMatch, 0}};
        case Case::waitingForIMac:
        case Case::connecting: return {{ghost, "sender.panel.cancel", true, A::cancelPairing, 0}};
        // The retry or new code button comes from setupPageLinks().
        case Case::failed: return {};
        case Case::paired: return {{primary, next, true, A::continueFrom, kPairing}};
        }
        return {};
    case kDisplayMode:
        // The button stays visible but disabled, and its action is none, so it leads nowhere even
        // if pressed.
        if (s.unencryptedMandatory()) return {{primary, next, false, A::none, 0}};
        // Disabled only while the picture is connecting; after a failed picture the person can
        // still go on.
        return {{primary, next, s.picture != SetupPictureState::connecting, A::continueFromDisplayMode, 0}};
    default: {
        // These flags change only the label. The action is finish either way, and the button is
        // disabled when unencryptedMandatory() holds.
        const bool continues = s.pointerHomeCanContinue || s.boardDoneContinues;
        return {{primary, continues ? next : "sender.onboarding.done", !s.unencryptedMandatory(), A::finish, 0}};
    }
    }
}

}  // namespace tarnwick

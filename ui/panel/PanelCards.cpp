/*
 * Turns the body picked by choosePanelBody into the words, glyph and button of a card, and gives
 * each row its status line. panelCard switches on the body's kind and reads a copy of its session;
 * for a problem it leaves the detail to problemDetail, which also uses the clock values in the
 * facts. A card only names its action, so whoever shows it has to carry the action out.
 */
#include "ui/panel/PanelCards.hpp"

#include "platform/ModifierKeyNames.hpp"

namespace tarnwick {
namespace {

// The problem card's detail: the first rule that applies. A picture is said
// to be lost only when one went out, and the iMac to be plugged in only on a
// cable; a dial that was never answered says so, on its own link.
std::string problemDetail(const PanelSession& s, const PanelCopy& copy, const PanelCardFacts& facts) {
    // A failed retry outranks every other rule. panelCard uses the same threshold for the title
    // and button, so both must change together or the advice will not fit the button below it.
    if (s.failedRetries >= 1) return fillPlaceholders(copy.setupCheckAdvice, {{"name", s.name}});
    // Ready-made advice is used only when it mentions this session by name. The empty check is
    // needed because `find` matches an empty string at position 0, which would let every advice
    // through.
    if (s.problemAdvice && !s.name.empty() && s.problemAdvice->find(s.name) != std::string::npos)
        return *s.problemAdvice;
    switch (s.reach) {
        case LinkReach::unreached:
            return fillPlaceholders(s.overNetwork ? copy.unreachedNetworkAdvice : copy.unreachedCableAdvice,
                                    {{"name", s.name}});
        case LinkReach::answered: return fillPlaceholders(copy.noPictureAdvice, {{"name", s.name}});
        // Only a link that has shown a picture goes on to the texts about a lost or stopped one.
        case LinkReach::pictured: break;
    }
    // With a problem since 1000, a now of 1059 still gives the plain advice and 1060 gives the
    // time. Without a start time the plain advice stays.
    if (s.problemSince && facts.now >= *s.problemSince + kPanelProblemTimeAfterSeconds)
        return fillPlaceholders(s.overNetwork ? copy.pictureLostAt : copy.pictureStoppedAt,
                                {{"name", s.name}, {"time", facts.shortTime(*s.problemSince)}});
    return fillPlaceholders(s.overNetwork ? copy.pictureLostAdvice : copy.pictureStoppedAdvice, {{"name", s.name}});
}

}  // namespace

// The wording follows the `phase` argument, not the session's own phase, so a row can be shown as
// leaving whatever its session reports.
std::string panelRowStatusLine(const PanelSession& session, PanelRowPhase phase, const PanelCopy& copy) {
    switch (phase) {
        case PanelRowPhase::connecting:
            if (session.waitingForKeyring) return copy.answerKeyring;
            // The display is added once the link is up; until then the dial tries.
            return session.connectingStep >= 1 ? copy.addingDisplay : copy.dialling;
        case PanelRowPhase::live: {
            // Asking is tested before locked, the same order as in choosePanelBody, so the row and
            // its card agree.
            if (session.iMacAsking) return copy.imacAskingState;
            if (session.iMacLocked()) return copy.imacLockedState;
            const std::string& s = session.subtitle;
            // The subtitle may already say that the session is live, in the panel's language or in
            // English. A bare live word becomes the translated one, and "Live · 5K 60 Hz" is
            // returned unchanged. "5K 60 Hz" alone is put into `liveLine`, so the word never
            // appears twice.
            if (s.empty() || s == copy.live || s == "Live") return copy.live;
            const std::string dot = " \u00B7 ";
            if (s.rfind(copy.live + dot, 0) == 0 || s.rfind("Live" + dot, 0) == 0) return s;
            return fillPlaceholders(copy.liveLine, {{"summary", s}});
        }
        case PanelRowPhase::problem:
            // A cable issue hides the session's own headline.
            if (session.cableIssue) return copy.attention;
            return session.problemHeadline.value_or(copy.cantReach);
        case PanelRowPhase::ready:
        case PanelRowPhase::leaving: break;
    }
    return copy.clickToConnect;
}

std::optional<PanelCard> panelCard(const PanelBody& body, const PanelCopy& copy, const PanelCardFacts& facts) {
    using Kind = PanelBody::Kind;
    // A body without a session gets an empty one here, so the cases can read its fields without
    // checking. `name` refers into this copy.
    const PanelSession session = body.session.value_or(PanelSession{});
    const std::string& name = session.name;
    PanelCard card;
    switch (body.kind) {
        case Kind::noIMac:
            card.title = copy.emptyTitle;
            card.detail = copy.emptyBody;
            card.glyph = TarnGlyph::cable;
            card.button = copy.setUp;
            card.action = PanelCard::Action::addIMac;
            return card;
        case Kind::screenRecording: {
            // The body says that the permission is missing, but the button's text and target come
            // from the facts. Without them there is no card.
            if (!facts.permissionIssue) return std::nullopt;
            const std::string first = facts.sessions.empty() ? std::string("iMac") : facts.sessions.front().name;
            card.title = copy.screenRecordingTitle;
            card.detail = fillPlaceholders(copy.screenRecordingDetail, {{"name", first}});
            card.glyph = TarnGlyph::warning;
            card.button = facts.permissionIssue->fix.empty() ? copy.openSystemSettings : facts.permissionIssue->fix;
            card.action = PanelCard::Action::openPermission;
            card.permission = facts.permissionIssue->permission;
            return card;
        }
        case Kind::localNetwork:
            card.title = copy.localNetworkTitle;
            card.detail = copy.localNetworkDetail;
            card.glyph = TarnGlyph::warning;
            // Rules refuse the link: there is no setting of the app's to open,
            // but once they are lifted the link can be dialled again.
            card.button = copy.tryAgain;
            card.action = PanelCard::Action::connect;
            return card;
        case Kind::imacOnly:
            card.title = copy.imacOnlyTitle;
            // Each text is filled before the two are joined, so a name that holds a placeholder is
            // not filled again by the hint's call.
            card.detail = session.lidClosed
                              ? copy.lidClosed + ". " + copy.lidOpenHint
                              : fillPlaceholders(copy.imacOnlyDetail, {{"name", name}}) + ". " +
                                    fillPlaceholders(copy.imacOnlyHint, {{"keys", hotKeyChordText("B")}});
            card.showsTile = false;
            card.button = session.lidClosed ? copy.lidOpen : copy.imacOnlyBack;
            card.action = PanelCard::Action::setExtend;
            // With the lid closed the action stays `setExtend`, but the button is disabled and its
            // label asks for the lid instead.
            card.buttonEnabled = !session.lidClosed;
            card.defaultButton = true;
            return card;
        case Kind::problem: {
            // With no failed retry the button dials again; from the first one on it starts the
            // setup check, and the session's headline gives way to a fixed title.
            const bool again = session.failedRetries >= 1;
            const std::string& untitled = session.reach == LinkReach::unreached ? copy.cantReach : copy.pictureStopped;
            card.title = again ? copy.stillNoPicture : session.problemHeadline.value_or(untitled);
            card.detail = problemDetail(session, copy, facts);
            card.glyph = again ? TarnGlyph::check : TarnGlyph::reconnect;
            card.button = again ? copy.runSetupCheck : copy.tryAgain;
            card.action = again ? PanelCard::Action::runSetupCheck : PanelCard::Action::connect;
            return card;
        }
        case Kind::filesOpen:
            card.title = copy.filesOpenTitle;
            card.detail = copy.filesOpenDetail;
            card.glyph = TarnGlyph::drive;
            card.button = copy.tryAgain;
            // The label is the same as on the problem card, but here it repeats the disconnect,
            // not the connect.
            card.action = PanelCard::Action::disconnect;
            return card;
        // The asking and locked cards leave `button` empty and the action at `none`.
        case Kind::imacAsking:
            card.title = copy.imacAskingTitle;
            card.detail = copy.imacAskingLine;
            card.glyph = TarnGlyph::display;
            return card;
        case Kind::imacLocked:
            card.title = copy.imacLockedTitle;
            card.detail = copy.imacLockedLine;
            card.more = copy.imacLockedMore;
            card.glyph = TarnGlyph::lock;
            return card;
        case Kind::connecting:
        case Kind::live:
        case Kind::ready: break;
    }
    return std::nullopt;
}

}  // namespace tarnwick

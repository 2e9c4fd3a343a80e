/*
 * Delivers system notices and routes the answers to them, through a set of replaceable operations.
 * deliver() goes through a chain of callbacks: main queue, permission status, a permission request
 * if needed, the post, and then the alert style. Each kind of notice has a generation number,
 * which withdraw() raises; a delivery compares its own number again after the waiting steps and
 * gives up as held back when it no longer matches. activate() registers the categories with their
 * buttons and connects responses, which handleResponse() turns into app actions.
 */
#include "app/NoticeDelivery.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "app/FreedesktopNotices.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/MainQueue.hpp"

namespace tarnwick {

namespace {

// Merges one lambda per notice type into a single visitor for std::visit. A notice type without a
// matching lambda fails to compile, so a new one cannot be forgotten here.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Read in both directions, by rawValue() and noticeCategoryFromRaw(), so a new category needs its
// row here or its identifier is empty and its responses are dropped.
constexpr std::pair<NoticeCategory, const char*> kRawValues[] = {
    {NoticeCategory::pointerHome, "tarnwick.pointer-home"},
    {NoticeCategory::cableSwitch, "tarnwick.cable-switch"},
    {NoticeCategory::imacReady, "tarnwick.imac-ready"},
    {NoticeCategory::pointerHomePair, "tarnwick.pointer-home-pair"},
    {NoticeCategory::protectedVideo, "tarnwick.protected-video"},
    {NoticeCategory::protectedVideoWatch, "tarnwick.protected-video-watch"},
};

const char* deviceWord(PointerHomeDevice device) {
    return device == PointerHomeDevice::trackpad ? "trackpad" : "mouse";
}

}  // namespace

const char* rawValue(NoticeCategory category) {
    for (auto& [c, raw] : kRawValues)
        if (c == category) return raw;
    return "";
}

std::optional<NoticeCategory> noticeCategoryFromRaw(std::string_view identifier) {
    for (auto& [c, raw] : kRawValues)
        if (identifier == raw) return c;
    return std::nullopt;
}

// Both pointer-home notices map to one kind, so they share a request identifier and a generation
// number, and withdrawing pointerHome covers either of them.
NoticeCategory noticeKind(const TarnNotice& notice) {
    return std::visit(Overloaded{
                          [](const Notices::PointerHome&) { return NoticeCategory::pointerHome; },
                          [](const Notices::PointerHomePair&) { return NoticeCategory::pointerHome; },
                          [](const Notices::CableSwitch&) { return NoticeCategory::cableSwitch; },
                          [](const Notices::IMacReady&) { return NoticeCategory::imacReady; },
                          [](const Notices::ProtectedVideo&) { return NoticeCategory::protectedVideo; },
                      },
                      notice);
}

std::string noticeRequestIdentifier(const TarnNotice& notice) { return rawValue(noticeKind(notice)); }

// The category selects the buttons, while the request identifier names the notice to remove. A
// protected video notice that offers watching has the category "tarnwick.protected-video-watch"
// but the request identifier "tarnwick.protected-video".
std::string noticeCategoryIdentifier(const TarnNotice& notice) {
    if (std::holds_alternative<Notices::PointerHomePair>(notice)) return rawValue(NoticeCategory::pointerHomePair);
    if (auto* video = std::get_if<Notices::ProtectedVideo>(&notice)) {
        return rawValue(video->offersWatch ? NoticeCategory::protectedVideoWatch : NoticeCategory::protectedVideo);
    }
    return rawValue(noticeKind(notice));
}

// One delivery on its way, shared by the callbacks of its chain. The generation is the kind's
// number at the time of deliver() and does not change afterwards.
struct NoticeDelivery::Pending {
    TarnNotice notice;
    NoticeCategory kind;
    int generation;
    std::function<void(NoticeOutcome)> completion;
};

NoticeDelivery::NoticeDelivery(Operations ops) : operations(std::move(ops)) {}

std::shared_ptr<NoticeDelivery> NoticeDelivery::shared() {
    // Made on the first call and kept for the life of the process. It has to be owned by a
    // shared_ptr, as deliver() and activate() take shared and weak pointers to it.
    static const auto delivery = std::make_shared<NoticeDelivery>(freedesktopNoticeOperations(std::nullopt));
    return delivery;
}

// A kind that was not withdrawn yet has no entry and counts as 0, the value from which withdraw()
// starts counting.
int NoticeDelivery::generation(NoticeCategory kind) const {
    auto found = generations_.find(kind);
    return found == generations_.end() ? 0 : found->second;
}

bool NoticeDelivery::isCurrent(const Pending& p) const { return generation(p.kind) == p.generation; }

NoticeContent NoticeDelivery::makeContent(const TarnNotice& notice, DisplaySenderLanguage language) {
    auto& store = LocalizationStore::shared();
    auto text = [&](const std::string& key, const LocalizationArguments& args = {}) {
        return store.text(key, language, args);
    };
    NoticeContent content;
    content.categoryIdentifier = noticeCategoryIdentifier(notice);
    std::visit(Overloaded{
                   [&](const Notices::PointerHome& n) {
                       // The device word is part of the key: a trackpad looks up
                       // "sender.pointer_home.trackpad_title".
                       const std::string word = deviceWord(n.device);
                       content.title = text("sender.pointer_home." + word + "_title");
                       content.body = text("sender.pointer_home." + word + "_notification");
                   },
                   [&](const Notices::PointerHomePair& n) {
                       const std::string word = deviceWord(n.device);
                       content.title = text("sender.trackpad_follow.notice_" + word + "_title");
                       content.body = text("sender.trackpad_follow.notice_" + word + "_body");
                   },
                   [&](const Notices::CableSwitch& n) {
                       content.title = text(n.toUSB ? "sender.notice.usb_title" : "sender.notice.thunderbolt_title");
                       content.body = text("sender.notice.still_showing", {{"name", n.imac}});
                   },
                   [&](const Notices::IMacReady& n) {
                       content.title = text("sender.notice.ready_title", {{"name", n.imac}});
                       content.body = text("sender.notice.ready_body");
                   },
                   [&](const Notices::ProtectedVideo& n) {
                       content.title = text("sender.protected_video.notice_title");
                       content.body = text("sender.protected_video.notice_body");
                       // The session travels with the notice so that a response can hand it back,
                       // and handleResponse() can tell which session to watch.
                       content.session = n.session;
                   },
               },
               notice);
    return content;
}

// The action identifiers here must equal the ones handleResponse() compares with, or a button
// would do nothing. Categories without buttons are listed with an empty set.
std::vector<NoticeCategoryDefinition> NoticeDelivery::makeCategories(DisplaySenderLanguage language) {
    auto& store = LocalizationStore::shared();
    auto action = [&](const char* id, const char* key, bool foreground) {
        return NoticeAction{id, store.text(key, language), foreground};
    };
    return {
        {rawValue(NoticeCategory::pointerHome),
         {action("tarnwick.pointer-home.connect", "sender.pointer_home.how", true)}},
        {rawValue(NoticeCategory::cableSwitch), {}},
        {rawValue(NoticeCategory::imacReady), {}},
        {rawValue(NoticeCategory::pointerHomePair),
         {action("tarnwick.pointer-home-pair.pair", "sender.trackpad_follow.pair", true)}},
        {rawValue(NoticeCategory::protectedVideo), {}},
        {rawValue(NoticeCategory::protectedVideoWatch),
         {action("tarnwick.protected-video.watch", "sender.protected_video.watch_on_imac", false)}},
    };
}

void NoticeDelivery::activate() {
    // Repeated calls do nothing, so the handler and the categories are set up once.
    if (activated_) return;
    activated_ = true;
    const DisplaySenderLanguage language = operations.language();
    if (operations.setResponseHandler) {
        // The handler can outlive this object; a weak pointer lets it do nothing then, and does
        // not itself keep the object alive.
        std::weak_ptr<NoticeDelivery> weak = weak_from_this();
        operations.setResponseHandler(
            [weak](const std::string& action, const std::string& category, const std::optional<std::string>& session) {
                if (auto self = weak.lock()) self->handleResponse(action, category, session);
            });
    }
    if (operations.registerCategories) operations.registerCategories(makeCategories(language));
}

void NoticeDelivery::finish(const std::shared_ptr<Pending>& p, NoticeOutcome outcome) {
    // The completion is optional, so every outcome is passed through this check.
    if (p->completion) p->completion(std::move(outcome));
}

void NoticeDelivery::deliver(const TarnNotice& notice, std::function<void(NoticeOutcome)> completion) {
    const NoticeCategory kind = noticeKind(notice);
    // The generation is taken now, before the hop to the main queue. If it is 2 here and
    // withdraw() raises it to 3 before the block runs, the notice is held back without being
    // posted.
    auto p = std::make_shared<Pending>(Pending{notice, kind, generation(kind), std::move(completion)});
    // Each callback holds a strong pointer, which keeps the object alive until the chain ends.
    auto self = shared_from_this();
    MainQueue::get()->async([self, p] {
        if (!self->isCurrent(*p)) return finish(p, NoticeOutcomes::HeldBack{});
        self->operations.authorizationStatus([self, p](NoticeAuthorization status) { self->afterStatus(p, status); });
    });
}

void NoticeDelivery::afterStatus(std::shared_ptr<Pending> p, NoticeAuthorization status) {
    // The status may arrive much later than it was asked for, so a withdrawal in between is caught
    // here.
    if (!isCurrent(*p)) return finish(p, NoticeOutcomes::HeldBack{});
    switch (status) {
        case NoticeAuthorization::authorized:
        case NoticeAuthorization::provisional:
            return postNow(p);
        case NoticeAuthorization::notDetermined: {
            auto self = shared_from_this();
            operations.requestAuthorization([self, p](bool granted) {
                // A declined request is reported as such even when the notice was withdrawn while
                // the person was deciding.
                if (!granted) return finish(p, NoticeOutcomes::Refused{{NoticeRefusal::Kind::declined}});
                if (!self->isCurrent(*p)) return finish(p, NoticeOutcomes::HeldBack{});
                self->postNow(p);
            });
            return;
        }
        case NoticeAuthorization::denied:
            break;
    }
    // Reached from the denied case; the other statuses have returned above.
    finish(p, NoticeOutcomes::Refused{{NoticeRefusal::Kind::notAllowed}});
}

void NoticeDelivery::postNow(std::shared_ptr<Pending> p) {
    // The text is made at the time of posting, so it uses the language set at that moment, even if
    // permission took a while.
    const NoticeRequest request{noticeRequestIdentifier(p->notice), makeContent(p->notice, operations.language())};
    auto self = shared_from_this();
    // The identifier is copied into the callback because the request is a local that may be gone
    // when the answer comes.
    operations.post(request, [self, p, id = request.identifier](std::optional<int> error) {
        if (error) return finish(p, NoticeOutcomes::Refused{{NoticeRefusal::Kind::failed, *error}});
        if (!self->isCurrent(*p)) {
            // The withdrawal's own remove may have run before this post was through, so the notice
            // is removed again here.
            self->operations.remove(id);
            return finish(p, NoticeOutcomes::HeldBack{});
        }
        // The alert style serves the reported outcome alone, so without a completion it is not
        // asked for.
        if (!p->completion) return;
        self->operations.alertStyle(
            [p](NoticeAlertStyle style) { finish(p, NoticeOutcomes::Posted{style != NoticeAlertStyle::none}); });
    });
}

// Raising the number stops deliveries still on their way, and the remove takes back a notice
// already posted. The kind must be one that noticeKind() returns; pointerHomePair and
// protectedVideoWatch have counters that no delivery compares with.
void NoticeDelivery::withdraw(NoticeCategory kind) {
    ++generations_[kind];
    operations.remove(rawValue(kind));
}

void NoticeDelivery::handleResponse(const std::string& action, const std::string& categoryIdentifier,
                                    const std::optional<std::string>& session) {
    const auto category = noticeCategoryFromRaw(categoryIdentifier);
    // A response with an unknown category is ignored.
    if (!category) return;
    // A tap on the notice itself arrives as the default action, a button as its own identifier.
    const bool tap = action == kNoticeDefaultAction;
    switch (*category) {
        case NoticeCategory::pointerHome:
            if (tap || action == "tarnwick.pointer-home.connect") operations.showHelp();
            break;
        case NoticeCategory::pointerHomePair:
            if (tap || action == "tarnwick.pointer-home-pair.pair") operations.showHelp();
            break;
        case NoticeCategory::imacReady:
            if (tap) operations.openPanel();
            break;
        case NoticeCategory::protectedVideoWatch:
            // Watching starts from the button and not from a tap, and needs the session that the
            // notice carried.
            if (action == "tarnwick.protected-video.watch" && session) operations.watchOnIMac(*session);
            break;
        // These two have no buttons, and a tap on them needs no action in the app.
        case NoticeCategory::cableSwitch:
        case NoticeCategory::protectedVideo:
            break;
    }
}

}  // namespace tarnwick

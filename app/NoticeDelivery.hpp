#pragma once
// The app's user notices: their kinds with categories, identifiers, actions and
// text keys; posting and withdrawing them; and what a tap on a notice or one of
// its actions does. One app-wide object on the main queue. It touches the
// system only through its operations (see linux/FreedesktopNotices for the
// desktop's notification service); every operation's answer comes back on the
// main queue.
//
// A new notice of a kind replaces the one of that kind still showing (the
// request identifier is fixed per kind). Withdrawing a kind makes every older
// delivery of it stale: one not yet posted is held back, one posting now is
// removed again.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"

namespace tarnwick {

enum class PointerHomeDevice { mouse, trackpad };

namespace Notices {
struct PointerHome {
    PointerHomeDevice device;
    bool operator==(const PointerHome&) const = default;
};
struct PointerHomePair {
    PointerHomeDevice device;
    bool operator==(const PointerHomePair&) const = default;
};
struct CableSwitch {
    bool toUSB;
    std::string imac;
    bool operator==(const CableSwitch&) const = default;
};
struct IMacReady {
    std::string imac;
    bool operator==(const IMacReady&) const = default;
};
struct ProtectedVideo {
    std::string session;  // upper-case UUID text
    bool offersWatch;
    bool operator==(const ProtectedVideo&) const = default;
};
}  // namespace Notices

using TarnNotice = std::variant<Notices::PointerHome, Notices::PointerHomePair, Notices::CableSwitch,
                                Notices::IMacReady, Notices::ProtectedVideo>;

enum class NoticeCategory { pointerHome, cableSwitch, imacReady, pointerHomePair, protectedVideo, protectedVideoWatch };
const char* rawValue(NoticeCategory category);
std::optional<NoticeCategory> noticeCategoryFromRaw(std::string_view identifier);

// The kind of a notice (key of the generations, argument of withdraw), its
// request identifier and its category identifier.
NoticeCategory noticeKind(const TarnNotice& notice);
std::string noticeRequestIdentifier(const TarnNotice& notice);
std::string noticeCategoryIdentifier(const TarnNotice& notice);

struct NoticeContent {
    std::string title;
    std::string body;
    std::string categoryIdentifier;
    std::optional<std::string> session;  // user info "session"
    bool operator==(const NoticeContent&) const = default;
};
struct NoticeRequest {
    std::string identifier;
    NoticeContent content;
    bool operator==(const NoticeRequest&) const = default;
};
struct NoticeAction {
    std::string identifier;
    std::string title;
    bool foreground = false;
    bool operator==(const NoticeAction&) const = default;
};
struct NoticeCategoryDefinition {
    std::string identifier;
    std::vector<NoticeAction> actions;
    bool operator==(const NoticeCategoryDefinition&) const = default;
};

enum class NoticeAuthorization { notDetermined, denied, authorized, provisional };
enum class NoticeAlertStyle { none, banner, alert };

// The action identifier of a tap on the notice itself.
inline constexpr const char* kNoticeDefaultAction = "default";

struct NoticeRefusal {
    enum class Kind { failed, notAllowed, declined };
    Kind kind;
    int code = 0;  // failed: the error code the system reported
    bool operator==(const NoticeRefusal&) const = default;
};
namespace NoticeOutcomes {
struct HeldBack {
    bool operator==(const HeldBack&) const = default;
};
struct Refused {
    NoticeRefusal refusal;
    bool operator==(const Refused&) const = default;
};
struct Posted {
    bool shown;
    bool operator==(const Posted&) const = default;
};
}  // namespace NoticeOutcomes
using NoticeOutcome = std::variant<NoticeOutcomes::HeldBack, NoticeOutcomes::Refused, NoticeOutcomes::Posted>;

class NoticeDelivery : public std::enable_shared_from_this<NoticeDelivery> {
public:
    template <class T>
    using Reply = std::function<void(T)>;

    struct Operations {
        std::function<DisplaySenderLanguage()> language = [] { return DisplaySenderLanguage::english; };
        // Empty until the pointer-home nudge and the notices' start set them.
        std::function<void()> showHelp = [] {};
        std::function<void()> openPanel = [] {};
        std::function<void(const std::string& session)> watchOnIMac = [](const std::string&) {};
        std::function<void(Reply<NoticeAuthorization>)> authorizationStatus;
        std::function<void(Reply<bool>)> requestAuthorization;
        std::function<void(Reply<NoticeAlertStyle>)> alertStyle;
        // The reply carries the error code when the system refused the request.
        std::function<void(const NoticeRequest&, Reply<std::optional<int>>)> post;
        std::function<void(const std::string& identifier)> remove;
        // Registers the app's categories, replacing its earlier ones.
        std::function<void(std::vector<NoticeCategoryDefinition>)> registerCategories;
        // Taps come back through this: set by the delivery when it activates.
        std::function<void(std::function<void(const std::string& action, const std::string& category,
                                              const std::optional<std::string>& session)>)>
            setResponseHandler;
    };

    explicit NoticeDelivery(Operations operations);
    // The app-wide delivery over the desktop's notification service.
    static std::shared_ptr<NoticeDelivery> shared();

    Operations operations;

    void activate();
    bool isActivated() const { return activated_; }
    void deliver(const TarnNotice& notice, std::function<void(NoticeOutcome)> completion = nullptr);
    void withdraw(NoticeCategory kind);
    void handleResponse(const std::string& action, const std::string& categoryIdentifier,
                        const std::optional<std::string>& session);
    int generation(NoticeCategory kind) const;

    static NoticeContent makeContent(const TarnNotice& notice, DisplaySenderLanguage language);
    static std::vector<NoticeCategoryDefinition> makeCategories(DisplaySenderLanguage language);

private:
    struct Pending;
    bool isCurrent(const Pending& p) const;
    void afterStatus(std::shared_ptr<Pending> p, NoticeAuthorization status);
    void postNow(std::shared_ptr<Pending> p);
    static void finish(const std::shared_ptr<Pending>& p, NoticeOutcome outcome);

    std::map<NoticeCategory, int> generations_;
    bool activated_ = false;
};

}  // namespace tarnwick

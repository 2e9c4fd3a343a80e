#pragma once
// The notice coordinator's decisions: whether a streaming session's picture
// moved between the Thunderbolt bridge and the USB cable (cable-switch notice),
// and whether an iMac the person uses came within reach while nothing is
// connected (iMac-ready notice). The deciders are plain values over plain facts;
// the coordinator evaluates the facts its caller gathers from the service and
// posts through the notice delivery. All of it runs on the main queue.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/NoticeDelivery.hpp"
#include "links/TransportKind.hpp"

namespace tarnwick {

struct CableSwitchDecider {
    struct Observation {
        std::string id;  // the session's identifier
        bool isStreaming = false;
        TransportKind transport = TransportKind::networkLink;
        std::string name;              // the iMac's display name
        bool stoppedByPerson = false;  // auto-connect waits for the person
    };
    std::map<std::string, TransportKind> lastStreamed;

    std::vector<TarnNotice> decide(const std::vector<Observation>& observations);
};

struct IMacReadyDecider {
    static constexpr double kNewAgainAfter = 60.0;  // seconds away before an iMac counts as new
    struct Receiver {
        std::string key;  // the session's identifier, upper-case UUID text
        std::string name;
    };
    std::set<std::string> seen;
    std::map<std::string, double> goneSince;  // uptime seconds

    std::vector<TarnNotice> decide(const std::vector<Receiver>& receivers, bool autoConnectOnCable, bool busy,
                                   bool setupWindowShowing, double now);
};

// The first of the candidate and the model family that, trimmed, is neither
// empty nor an address literal; else the text of
// "sender.diagnostics.receiver_profile".
std::string imacDisplayName(const std::optional<std::string>& candidate, const std::optional<std::string>& modelFamily,
                            DisplaySenderLanguage language);
// The part before the first "%" is an IPv4 or IPv6 address.
bool isAddressLiteral(std::string_view text);

// What one evaluation reads of the service, its sessions and auto-connect.
struct NoticeSessionFacts {
    std::string id;  // upper-case UUID text
    bool isStreaming = false;
    bool isConnected = false;
    bool isReconnecting = false;
    TransportKind transport = TransportKind::networkLink;
    std::string receiverIP;
    std::optional<std::string> selectedReceiverID;
    std::optional<std::string> candidateName;  // the session's chosen display name of its iMac
    std::optional<std::string> modelFamily;
};
struct NoticeReceiverFacts {
    std::string id;
    std::string preferredIP;
    std::string thunderboltIP;
    std::string networkIP;
};
struct NoticeFacts {
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    std::vector<NoticeSessionFacts> sessions;
    std::vector<NoticeReceiverFacts> discoveredReceivers;
    bool autoConnectWaitingForUser = false;
    bool autoConnectOnCable = false;
    bool mainWindowShowing = false;
    bool setupWindowShowing = false;
};

class TarnNotices {
public:
    explicit TarnNotices(std::shared_ptr<NoticeDelivery> delivery);

    // Sets the delivery's panel and watch-on-iMac operations and activates it
    // (once; never under a test harness). `watchOnIMac` takes a session's id.
    void start(std::function<void()> openPanel, std::function<void(const std::string& session)> watchOnIMac);
    bool isStarted() const { return started_; }
    // The notices one evaluation decides, in posting order.
    std::vector<TarnNotice> decide(const NoticeFacts& facts, double now);
    // decide, then deliver each notice.
    void evaluate(const NoticeFacts& facts, double now);

    static std::vector<IMacReadyDecider::Receiver> readyReceivers(const NoticeFacts& facts);

    CableSwitchDecider cable;
    IMacReadyDecider ready;

private:
    std::shared_ptr<NoticeDelivery> delivery_;
    bool started_ = false;
};

}  // namespace tarnwick

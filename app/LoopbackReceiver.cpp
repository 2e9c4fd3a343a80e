/*
 * Lets a session reach a receiver on this same machine, by offering the loopback interface for
 * dialling and choosing the pairing policy by address. The policy object follows the service's
 * session list; for each session it listens to the local and the receiver address, and corrects
 * the local address on a later turn of the main queue.
 */
#include "app/LoopbackReceiver.hpp"

#include <arpa/inet.h>

#include <string>

#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/MainQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

constexpr const char* kLoopbackLocalAddress = "127.0.0.1";

// inet_pton takes neither brackets nor a zone name, so "[::1%lo]" is cut down to "::1".
std::string withoutZoneAndBrackets(std::string_view address) {
    std::string text(address);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);
    return text;
}

}  // namespace

bool loopbackReceiverAllowed(const UserDefaults& defaults) {
    return defaults.storedBool(kLoopbackReceiverDefaultsKey).value_or(false);
}

bool isLoopbackAddress(std::string_view address) {
    const std::string text = withoutZoneAndBrackets(address);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

PairingPolicy loopbackAwarePairingPolicy(std::string_view address, bool pairingWanted) {
    return isLoopbackAddress(address) && !pairingWanted ? PairingPolicy::optional : PairingPolicy::mandatory;
}

void allowLoopbackDial(DisplaySenderSessionHost& host) {
    // The capture copies the old function before the assignment replaces it, so the new one calls
    // the earlier list and not itself. An unset function counts as an empty list.
    host.interfaces = [system = host.interfaces] {
        auto interfaces = system ? system() : std::vector<ConnectionDiagnostics::LocalInterface>{};
        interfaces.push_back({"lo", kLoopbackLocalAddress});
        return interfaces;
    };
}

struct LoopbackReceiverPolicy::Watch {
    std::shared_ptr<UserDefaults> defaults;
    SubscriptionSet list;
    SubscriptionSet addresses;  // one per current session

    // A receiver on this machine is reached only from the loopback interface:
    // the session keeps dialling from it, whatever the interface table's
    // reconciling chose (it leaves loopback out). On the next turn, as the
    // subscribers hear of a value before it is stored.
    static void keepLoopbackDial(std::weak_ptr<DisplaySenderSession> weak) {
        MainQueue::get()->async([weak] {
            // Checked when the turn runs, since the session may have ended or its receiver changed
            // by then.
            auto s = weak.lock();
            if (!s || !isLoopbackAddress(s->link.receiverIP.get()) || isLoopbackAddress(s->link.localInterfaceIP.get()))
                return;
            appLog().notice("[loopback] receiver {}: dialling from {}", s->link.receiverIP.get(), kLoopbackLocalAddress);
            // This calls the local address subscriber again, which ignores a loopback address, so
            // the correction does not repeat itself.
            s->link.localInterfaceIP.set(kLoopbackLocalAddress);
        });
    }

    void follow(const DisplaySenderService::SessionList& sessions) {
        // Drops the subscriptions of sessions that left the list; those that stay are subscribed
        // anew and not twice.
        addresses.clear();
        for (const auto& session : sessions) {
            std::weak_ptr<DisplaySenderSession> weak = session;
            addresses.add(session->link.localInterfaceIP.sink([weak](const std::string& local) {
                if (!isLoopbackAddress(local)) keepLoopbackDial(weak);
            }));
            addresses.add(session->link.receiverIP.sink([weak, defaults = defaults](const std::string& address) {
                auto s = weak.lock();
                if (!s) return;
                if (isLoopbackAddress(address)) keepLoopbackDial(weak);
                const bool pairingWanted = PairingSettings::current(*defaults, true).pairing;
                const PairingPolicy policy = loopbackAwarePairingPolicy(address, pairingWanted);
                // An unchanged policy is neither set nor logged again.
                if (s->pairing.pairingPolicy == policy) return;
                s->pairing.pairingPolicy = policy;
                appLog().notice("[loopback] receiver {}: pairing policy {}", address,
                                policy == PairingPolicy::optional ? "optional (a receiver on this machine, pairing off)" : "mandatory");
            }));
        }
    }
};

LoopbackReceiverPolicy::LoopbackReceiverPolicy(std::shared_ptr<DisplaySenderService> service,
                                               std::shared_ptr<UserDefaults> defaults)
    : watch_(std::make_unique<Watch>()) {
    Watch* watch = watch_.get();
    watch->defaults = std::move(defaults);
    // Sessions already in the list are followed first, then changes to it. The subscriber can use
    // the raw pointer because the Watch itself holds the subscription.
    watch->follow(service->sessions.get());
    watch->list.add(service->sessions.subscribe(
        [watch](const DisplaySenderService::SessionList& sessions) { watch->follow(sessions); }));
}

// Defaulted here because destroying the unique_ptr needs the complete Watch type.
LoopbackReceiverPolicy::~LoopbackReceiverPolicy() = default;

}  // namespace tarnwick

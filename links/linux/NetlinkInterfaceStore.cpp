// The interface store over rtnetlink: one socket subscribed to the link and
// IPv4 address groups, read on its own Asio thread, and one socket for the
// synchronous dumps. Both are opened in the network namespace of the thread
// that opens the store and stay in it.

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/generic/raw_protocol.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "links/InterfaceStore.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

const Log& log() {
    static const Log l("connection");
    return l;
}

// The port id in the address stays zero, so the kernel picks a unique one and several of these
// sockets can live in one process. `groups` is a bit mask; zero subscribes to nothing. The caller
// owns the returned descriptor; -1 means failure.
int openRouteSocket(uint32_t groups) {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class NetlinkInterfaceStore final : public InterfaceStore {
public:
    NetlinkInterfaceStore(int eventsFD, int queryFD, std::function<void()> changed)
        : changed_(std::move(changed)),
          events_(io_, asio::generic::raw_protocol(AF_NETLINK, NETLINK_ROUTE), eventsFD),
          queryFD_(queryFD) {
        timeval timeout{2, 0};  // a dump that stalls must not hang the main thread
        ::setsockopt(queryFD_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The first read is queued before the thread starts: with no work pending, io_.run() would
        // return at once and nothing would be watched.
        receive();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~NetlinkInterfaceStore() override {
        // The watch re-arms itself, so on a working socket run() goes on until stop(). The join
        // comes before the members go away because the handler uses them. Destroying the store
        // from inside changed_ would make the thread join itself.
        io_.stop();
        if (thread_.joinable()) thread_.join();
        ::close(queryFD_);
    }

    // Joins two dumps by interface index: the first makes the links, the second adds their IPv4
    // addresses. The map leaves the result in index order. An empty result can mean a failed dump
    // as well as no interfaces.
    std::vector<Link> links() override {
        std::lock_guard guard(queryMutex_);
        std::map<uint32_t, Link> byIndex;
        bool ok = dump(RTM_GETLINK, [&](const nlmsghdr* message) {
            if (message->nlmsg_type != RTM_NEWLINK) return;
            auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
            Link link;
            link.index = uint32_t(info->ifi_index);
            // IFF_UP is the administrator's switch and IFF_RUNNING the working state, so a port
            // that is enabled but has no cable counts as inactive.
            link.active = (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING);
            int length = int(IFLA_PAYLOAD(message));
            for (auto* a = IFLA_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
                if (a->rta_type == IFLA_IFNAME)
                    link.name.assign(static_cast<const char*>(RTA_DATA(a)), strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
            }
            if (!link.name.empty()) byIndex[link.index] = std::move(link);
        });
        if (!ok) return {};
        ok = dump(RTM_GETADDR, [&](const nlmsghdr* message) {
            if (message->nlmsg_type != RTM_NEWADDR) return;
            auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
            if (info->ifa_family != AF_INET) return;
            const void* local = nullptr;
            const void* address = nullptr;
            int length = int(IFA_PAYLOAD(message));
            for (auto* a = IFA_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
                // inet_ntop below reads four bytes, so a shorter attribute must not be picked.
                if (RTA_PAYLOAD(a) < 4) continue;
                if (a->rta_type == IFA_LOCAL) local = RTA_DATA(a);
                if (a->rta_type == IFA_ADDRESS) address = RTA_DATA(a);
            }
            // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL our own, so
            // IFA_LOCAL wins when both are there.
            const void* chosen = local ? local : address;
            // An interface that appeared between the two dumps has no entry here; its address is
            // skipped.
            auto it = byIndex.find(info->ifa_index);
            if (!chosen || it == byIndex.end()) return;
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, chosen, text, sizeof text)) it->second.ipv4Addresses.emplace_back(text);
        });
        if (!ok) return {};
        std::vector<Link> out;
        for (auto& [index, link] : byIndex) out.push_back(std::move(link));
        return out;
    }

private:
    void receive() {
        events_.async_receive(asio::buffer(buffer_), [this](const std::error_code& ec, size_t) {
            if (ec == asio::error::operation_aborted) return;
            // A full receive buffer (ENOBUFS) means lost notifications: a refresh
            // covers them too. Any other error ends the watch rather than spin.
            if (ec && ec != std::errc::no_buffer_space) {
                log().error("interfaces: rtnetlink watch stopped: {}", ec.message());
                return;
            }
            // The message is not parsed: its arrival is the signal to look again. Re-arming after
            // the callback keeps calls to changed_ from overlapping.
            if (changed_) changed_();
            receive();
        });
    }

    // Runs a dump request and hands every message of the answer to `each`.
    template <class Each>
    bool dump(uint16_t type, Each&& each) {
        struct {
            nlmsghdr header;
            union {
                ifinfomsg link;
                ifaddrmsg address;
            } body;
        } request{};
        const bool links = type == RTM_GETLINK;
        // The length covers the header and the one body in use, not the whole union: 16 + 16 = 32
        // bytes for links, 16 + 8 = 24 for addresses.
        request.header.nlmsg_len = NLMSG_LENGTH(links ? sizeof(ifinfomsg) : sizeof(ifaddrmsg));
        request.header.nlmsg_type = type;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        // A dump that timed out can leave late replies in the socket; the new number lets the loop
        // below skip them.
        request.header.nlmsg_seq = ++sequence_;
        if (links)
            request.body.link.ifi_family = AF_UNSPEC;
        else
            request.body.address.ifa_family = AF_INET;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(queryFD_, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
            log().error("interfaces: netlink dump request failed: {}", std::strerror(errno));
            return false;
        }
        std::vector<char> answer(64 * 1024);
        for (;;) {
            ssize_t n = ::recv(queryFD_, answer.data(), answer.size(), 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                log().error("interfaces: netlink dump failed: {}", std::strerror(errno));
                return false;
            }
            int length = int(n);
            // One datagram can carry several messages, and a dump can span several datagrams; only
            // NLMSG_DONE ends it with success.
            for (auto* m = reinterpret_cast<const nlmsghdr*>(answer.data()); NLMSG_OK(m, length); m = NLMSG_NEXT(m, length)) {
                if (m->nlmsg_seq != sequence_) continue;
                if (m->nlmsg_type == NLMSG_DONE) return true;
                if (m->nlmsg_type == NLMSG_ERROR) return false;
                each(m);
            }
        }
    }

    std::function<void()> changed_;
    asio::io_context io_;
    // Declared after io_ and so destroyed before it: the socket needs its io_context alive.
    asio::generic::raw_protocol::socket events_;
    std::array<char, 16 * 1024> buffer_{};
    std::thread thread_;
    std::mutex queryMutex_;
    int queryFD_;
    uint32_t sequence_ = 0;
};

}  // namespace

std::unique_ptr<InterfaceStore> openNetlinkInterfaceStore(std::function<void()> changed) {
    int events = openRouteSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR);
    if (events < 0) {
        log().error("interfaces: cannot open the rtnetlink socket: {}", std::strerror(errno));
        return nullptr;
    }
    int query = openRouteSocket(0);
    if (query < 0) {
        // Logged before the close, which may overwrite errno.
        log().error("interfaces: cannot open the rtnetlink socket: {}", std::strerror(errno));
        ::close(events);
        return nullptr;
    }
    try {
        return std::make_unique<NetlinkInterfaceStore>(events, query, std::move(changed));
    } catch (const std::exception& e) {
        // The destructor does not run when the constructor throws, so the query descriptor is
        // still ours to close.
        log().error("interfaces: cannot watch rtnetlink: {}", e.what());
        ::close(query);
        return nullptr;
    }
}

}  // namespace tarnwick

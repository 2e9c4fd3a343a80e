/*
 * Runs an Avahi client on Avahi's own thread and turns its callbacks into events delivered on the
 * caller's queue. Starting a browse, resolve or address lookup creates a context that holds the
 * handler, passes its raw pointer to Avahi, and returns an operation that owns both the context
 * and the Avahi object. Callbacks run on the poll thread, where they filter and convert the data
 * before posting it. Calls into Avahi from other threads are made under the poll lock, and
 * destroying an operation ends its events. The client and poll live as long as the last operation
 * or service object that shares them.
 */
#include "discovery/AvahiDnsSd.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include "discovery/BrowseMerge.hpp"
#include "platform/Environment.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

struct AvahiDnsSd::Core {
    std::shared_ptr<DispatchQueue> queue;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;

    // The order matters: stopping ends the poll thread, so the client can be freed without the
    // lock, and the poll goes last because the client is built on it. Either pointer is null when
    // make() gave up early.
    ~Core() {
        if (poll) avahi_threaded_poll_stop(poll);
        if (client) avahi_client_free(client);
        if (poll) avahi_threaded_poll_free(poll);
    }
    // For threads other than the poll thread. Callbacks already run with this lock held and must
    // not take it.
    void lock() { avahi_threaded_poll_lock(poll); }
    void unlock() { avahi_threaded_poll_unlock(poll); }
};

namespace {

// Index 0 means any interface on our side, while Avahi uses a negative constant for that.
// ourInterface() is the way back, so 0 becomes unspecified and returns as 0, and 3 stays 3.
AvahiIfIndex avahiInterface(uint32_t index) { return index == 0 ? AVAHI_IF_UNSPEC : static_cast<AvahiIfIndex>(index); }

uint32_t ourInterface(AvahiIfIndex index) { return index < 0 ? 0 : static_cast<uint32_t>(index); }

// Avahi spells names without the final dot.
std::string avahiName(const std::string& name) {
    // Removes all final dots, so "printer.local." and "printer.local.." both give "printer.local".
    std::string out = name;
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

// The first call, without a buffer, only measures; the second writes. The result is in TXT wire
// form, each string after its length byte: "a=1" takes 4 bytes, the first being 3.
Bytes serializeTxt(AvahiStringList* list) {
    size_t size = avahi_string_list_serialize(list, nullptr, 0);
    Bytes out(size);
    if (size) avahi_string_list_serialize(list, out.data(), size);
    // An empty record is sent as one empty string.
    if (out.size() == 1 && out[0] == 0) out.clear();
    return out;
}

// Copies the address bytes as they stand, in network order, with no swapping. A null address or
// another protocol gives nothing.
std::optional<SocketAddress> socketAddress(const AvahiAddress* a) {
    if (!a) return std::nullopt;
    if (a->proto == AVAHI_PROTO_INET) {
        SocketAddress out{AF_INET, Bytes(4)};
        std::memcpy(out.address.data(), &a->data.ipv4.address, 4);
        return out;
    }
    if (a->proto == AVAHI_PROTO_INET6) {
        SocketAddress out{AF_INET6, Bytes(16)};
        std::memcpy(out.address.data(), a->data.ipv6.address, 16);
        return out;
    }
    return std::nullopt;
}

// State shared between an operation, the poll thread and the queue. `alive` is
// only read and cleared on the queue, so a released operation hears nothing.
template <class Event>
struct Context {
    // Shares ownership, so the client and poll outlast the AvahiDnsSd for as long as an operation
    // remains.
    std::shared_ptr<AvahiDnsSd::Core> core;
    std::function<void(const Event&)> handler;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Browse merging, touched on the poll thread only.
    bool merge = false;
    // Holds what this one browse has seen. It needs no lock because only onBrowse() uses it.
    BrowseMerge seenOn;

    // The queued job takes its own copies of the flag and handler and never touches the context,
    // which may be gone by the time the job runs.
    void post(Event event) {
        auto alive_ = alive;
        auto handler_ = handler;
        core->queue->async([alive_, handler_, event = std::move(event)] {
            if (*alive_) handler_(event);
        });
    }
};

// Owns one Avahi object and the context its callbacks point to. The context lives on the heap at a
// fixed address, so the raw pointer given to Avahi stays good while the operation exists.
template <class Event, class Object, void (*Free)(Object*)>
class AvahiOperation final : public DnsSd::Operation {
public:
    AvahiOperation(std::unique_ptr<Context<Event>> context) : context_(std::move(context)) {}
    void setObject(Object* object) { object_ = object; }
    Context<Event>* context() { return context_.get(); }
    // Clearing the flag silences events already queued. Freeing under the lock waits out a running
    // callback and prevents later ones, so the context can be destroyed once the body ends. The
    // lock is released before context_ drops its reference to the core, whose destructor may then
    // stop the poll thread.
    ~AvahiOperation() override {
        *context_->alive = false;
        auto core = context_->core;
        core->lock();
        if (object_) Free(object_);
        core->unlock();
    }

private:
    std::unique_ptr<Context<Event>> context_;
    Object* object_ = nullptr;
};

// Avahi's free functions return an int, while AvahiOperation takes a function returning void; the
// second set of wrappers drops the result.
int freeServiceBrowser(AvahiServiceBrowser* b) { return avahi_service_browser_free(b); }
int freeServiceResolver(AvahiServiceResolver* r) { return avahi_service_resolver_free(r); }
int freeRecordBrowser(AvahiRecordBrowser* r) { return avahi_record_browser_free(r); }
void freeBrowser(AvahiServiceBrowser* b) { freeServiceBrowser(b); }
void freeResolver(AvahiServiceResolver* r) { freeServiceResolver(r); }
void freeRecords(AvahiRecordBrowser* r) { freeRecordBrowser(r); }

using BrowseOperation = AvahiOperation<DnsSd::BrowseEvent, AvahiServiceBrowser, freeBrowser>;
using ResolveOperation = AvahiOperation<DnsSd::ResolveEvent, AvahiServiceResolver, freeResolver>;
using AddressOperation = AvahiOperation<DnsSd::AddressEvent, AvahiRecordBrowser, freeRecords>;

void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event, const char* name,
              const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
    auto* context = static_cast<Context<DnsSd::BrowseEvent>*>(userdata);
    // Avahi also reports events that concern no single service, such as the end of its cache, with
    // null strings. They must be dropped before the strings are built below.
    if ((event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) || !name || !type || !domain) return;
    bool added = event == AVAHI_BROWSER_NEW;
    DnsSd::BrowseEvent e{added, ourInterface(interface), name, type, domain};
    if (context->merge) {
        // The name is free text and comes last, so a bar inside it cannot be mistaken for a
        // separator.
        const std::string service = std::string(type) + "|" + domain + "|" + name;
        // When merging, seenOn decides whether this change is passed on. An event that is passed
        // on carries interface 0, because it speaks for the service on all interfaces.
        if (!(added ? context->seenOn.added(service, interface) : context->seenOn.removed(service, interface))) return;
        e.interfaceIndex = 0;
    }
    context->post(std::move(e));
}

// A failure is posted too, with only the interface filled in. Avahi keeps a resolver running until
// it is freed, so the handler can be called more than once.
void onResolve(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event, const char*,
               const char*, const char*, const char* host, const AvahiAddress* address, uint16_t port,
               AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
    auto* context = static_cast<Context<DnsSd::ResolveEvent>*>(userdata);
    DnsSd::ResolveEvent e;
    e.interfaceIndex = ourInterface(interface);
    if (event == AVAHI_RESOLVER_FOUND) {
        e.ok = true;
        e.hostTarget = host ? host : "";
        e.port = port;
        e.txt = serializeTxt(txt);
        if (auto a = socketAddress(address)) e.addresses.push_back(*a);
    }
    context->post(std::move(e));
}

void onRecord(AvahiRecordBrowser*, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event, const char*,
              uint16_t clazz, uint16_t type, const void* rdata, size_t size, AvahiLookupResultFlags, void* userdata) {
    auto* context = static_cast<Context<DnsSd::AddressEvent>*>(userdata);
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
    // Only IPv4 address records of exactly 4 bytes pass, which makes the fixed-length copy below
    // valid. The copy is needed because Avahi's data lasts only for the callback.
    if (clazz != AVAHI_DNS_CLASS_IN || type != AVAHI_DNS_TYPE_A || size != 4 || !rdata) return;
    DnsSd::AddressEvent e;
    e.added = event == AVAHI_BROWSER_NEW;
    e.interfaceIndex = ourInterface(interface);
    e.address = SocketAddress{AF_INET, Bytes(static_cast<const uint8_t*>(rdata), static_cast<const uint8_t*>(rdata) + 4)};
    context->post(std::move(e));
}

// State changes are not used. Avahi can call this from within avahi_client_new(), before
// core->client is set, so code added here could not rely on that field.
void onClient(AvahiClient*, AvahiClientState, void*) {}

}  // namespace

std::shared_ptr<DnsSd> systemDnsSd(std::shared_ptr<DispatchQueue> queue) {
    // Tested before make(), so a test host starts no poll thread and makes no connection to the
    // daemon.
    if (isRunningUnderTestHost()) return nullptr;
    return AvahiDnsSd::make(std::move(queue));
}

// The client is attached before the thread starts, so no lock is needed here. Each early return
// drops the only reference to the core, whose destructor frees whatever had been created.
std::shared_ptr<AvahiDnsSd> AvahiDnsSd::make(std::shared_ptr<DispatchQueue> queue) {
    auto core = std::make_shared<Core>();
    core->queue = std::move(queue);
    core->poll = avahi_threaded_poll_new();
    if (!core->poll) return nullptr;
    int error = 0;
    // With no flags set, creation fails when the daemon is not running instead of waiting for it,
    // and make() then returns null.
    core->client = avahi_client_new(avahi_threaded_poll_get(core->poll), AvahiClientFlags(0), onClient, nullptr, &error);
    if (!core->client) {
        Log("discovery").info("discovery: Avahi is not available ({})", avahi_strerror(error));
        return nullptr;
    }
    if (avahi_threaded_poll_start(core->poll) < 0) return nullptr;
    // The constructor is private, which std::make_shared could not call.
    return std::shared_ptr<AvahiDnsSd>(new AvahiDnsSd(std::move(core)));
}

AvahiDnsSd::AvahiDnsSd(std::shared_ptr<Core> core) : core_(std::move(core)) {}

AvahiDnsSd::~AvahiDnsSd() = default;

std::unique_ptr<DnsSd::Operation> AvahiDnsSd::browse(uint32_t interfaceIndex, const std::string& type,
                                                     const std::string& domain, bool mergeInterfaces,
                                                     std::function<void(const BrowseEvent&)> handler) {
    auto context = std::make_unique<Context<BrowseEvent>>();
    context->core = core_;
    context->handler = std::move(handler);
    context->merge = mergeInterfaces;
    auto op = std::make_unique<BrowseOperation>(std::move(context));
    // The poll thread works on the same client, so creation needs the lock. Callbacks may begin as
    // soon as it is released, even before setObject(), which is harmless because they use only the
    // context.
    core_->lock();
    auto* browser = avahi_service_browser_new(core_->client, avahiInterface(interfaceIndex), AVAHI_PROTO_INET,
                                              avahiName(type).c_str(), avahiName(domain).c_str(), AvahiLookupFlags(0),
                                              onBrowse, op->context());
    // Must come before the null return: that return destroys `op`, whose destructor takes the lock
    // itself and, with no object set, frees nothing.
    core_->unlock();
    if (!browser) return nullptr;
    op->setObject(browser);
    return op;
}

std::unique_ptr<DnsSd::Operation> AvahiDnsSd::resolve(uint32_t interfaceIndex, const std::string& name,
                                                      const std::string& type, const std::string& domain,
                                                      std::function<void(const ResolveEvent&)> handler) {
    auto context = std::make_unique<Context<ResolveEvent>>();
    context->core = core_;
    context->handler = std::move(handler);
    auto op = std::make_unique<ResolveOperation>(std::move(context));
    core_->lock();
    // The service's name goes in unchanged, since a final dot may be part of it; only type and
    // domain are trimmed. Both protocol arguments ask for IPv4, so an event carries at most one
    // address, an IPv4 one.
    auto* resolver = avahi_service_resolver_new(core_->client, avahiInterface(interfaceIndex), AVAHI_PROTO_INET,
                                                name.c_str(), avahiName(type).c_str(), avahiName(domain).c_str(),
                                                AVAHI_PROTO_INET, AvahiLookupFlags(0), onResolve, op->context());
    core_->unlock();
    if (!resolver) return nullptr;
    op->setObject(resolver);
    return op;
}

std::unique_ptr<DnsSd::Operation> AvahiDnsSd::lookUpAddresses(uint32_t interfaceIndex, const std::string& host,
                                                              std::function<void(const AddressEvent&)> handler) {
    auto context = std::make_unique<Context<AddressEvent>>();
    context->core = core_;
    context->handler = std::move(handler);
    auto op = std::make_unique<AddressOperation>(std::move(context));
    core_->lock();
    // A record browser keeps watching after the first answer, so the handler hears of addresses
    // that come and go until the operation is destroyed.
    auto* browser = avahi_record_browser_new(core_->client, avahiInterface(interfaceIndex), AVAHI_PROTO_INET,
                                             avahiName(host).c_str(), AVAHI_DNS_CLASS_IN, AVAHI_DNS_TYPE_A,
                                             AvahiLookupFlags(0), onRecord, op->context());
    core_->unlock();
    if (!browser) return nullptr;
    op->setObject(browser);
    return op;
}

}  // namespace tarnwick

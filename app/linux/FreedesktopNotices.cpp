// One thread owns the sd-bus connection: it runs the queued calls and reads
// the service's ActionInvoked and NotificationClosed signals, taking them only
// from the connection that owns the service's name; answers and taps go to
// the main queue. A body is plain text (an iMac's name goes into some): where
// the service reads body markup, its markup characters are escaped.

#include "app/FreedesktopNotices.hpp"

#include <systemd/sd-bus.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "app/SessionBusAddress.hpp"
#include "app/linux/OnMain.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "platform/linux/BusWait.hpp"

namespace tarnwick {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr uint64_t kNoticeCallTimeoutMicroseconds = 2'000'000;

using ResponseHandler = std::function<void(const std::string&, const std::string&, const std::optional<std::string>&)>;

// Plain text as body markup shows it: &, < and > (and the quotes) as entities.
std::string escapedForMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// Whether the service takes bodies as markup ("body-markup" among its
// capabilities). Asked before each notice: the service may have been replaced.
// Like every call on this connection it waits at most the notices' call
// timeout (the connection's own, set when it opens), so a service that never
// answers holds the bus thread no longer than that.
bool readsBodyMarkup(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    bool markup = false;
    if (sd_bus_call_method(bus, kService, kPath, kInterface, "GetCapabilities", &error, &reply, "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "s") > 0) {
        const char* capability = nullptr;
        while (sd_bus_message_read(reply, "s", &capability) > 0)
            if (capability && std::string_view(capability) == "body-markup") markup = true;
        sd_bus_message_exit_container(reply);
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return markup;
}

class FreedesktopNotices : public std::enable_shared_from_this<FreedesktopNotices> {
public:
    explicit FreedesktopNotices(std::optional<std::string> address) : address_(std::move(address)) {
        thread_ = std::thread([this] { loop(); });
    }
    ~FreedesktopNotices() {
        stop_ = true;
        wake_.signal();
        thread_.join();
    }

    // Runs `call` on the bus thread. Calls hold the service by pointer: it joins
    // the thread before it goes, and calls still queued then are dropped.
    void enqueue(std::function<void(sd_bus*)> call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        wake_.signal();
    }

    void setCategories(std::vector<NoticeCategoryDefinition> categories) {
        enqueue([this, categories = std::move(categories)](sd_bus*) {
            for (auto& c : categories) categories_[c.identifier] = c.actions;
        });
    }
    void setResponseHandler(ResponseHandler handler) {
        std::lock_guard lock(mutex_);
        response_ = std::move(handler);
    }

    // Bus thread only.
    bool answers(sd_bus* bus) {
        if (!bus) return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(bus, kService, kPath, kInterface, "GetServerInformation", &error, &reply, "");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return r >= 0;
    }

    std::optional<int> notify(sd_bus* bus, const NoticeRequest& request) {
        if (!bus) return ENOTCONN;
        sd_bus_message* m = nullptr;
        int r = sd_bus_message_new_method_call(bus, &m, kService, kPath, kInterface, "Notify");
        auto previous = ids_.find(request.identifier);
        const uint32_t replaces = previous == ids_.end() ? 0 : previous->second;
        const std::string body =
            readsBodyMarkup(bus) ? escapedForMarkup(request.content.body) : request.content.body;
        if (r >= 0)
            r = sd_bus_message_append(m, "susss", "Tarnwick", replaces, "", request.content.title.c_str(), body.c_str());
        if (r >= 0) r = appendActions(m, request.content.categoryIdentifier);
        if (r >= 0) r = sd_bus_message_append(m, "a{sv}i", 0, -1);
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (r >= 0) r = sd_bus_call(bus, m, kNoticeCallTimeoutMicroseconds, &error, &reply);
        uint32_t id = 0;
        if (r >= 0) r = sd_bus_message_read(reply, "u", &id);
        // The connection that answered owns the service's name: only its
        // signals speak for the notices it shows.
        if (r >= 0) {
            const char* sender = sd_bus_message_get_sender(reply);
            owner_ = sender ? sender : "";
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(m);
        if (r < 0) return -r;
        ids_[request.identifier] = id;
        shown_[id] = {request.content.categoryIdentifier, request.content.session};
        return std::nullopt;
    }

    void close(sd_bus* bus, const std::string& identifier) {
        auto found = ids_.find(identifier);
        if (!bus || found == ids_.end()) return;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_call_method(bus, kService, kPath, kInterface, "CloseNotification", &error, nullptr, "u", found->second);
        sd_bus_error_free(&error);
        shown_.erase(found->second);
        ids_.erase(found);
    }

private:
    struct Shown {
        std::string category;
        std::optional<std::string> session;
    };

    int appendActions(sd_bus_message* m, const std::string& category) {
        int r = sd_bus_message_open_container(m, 'a', "s");
        if (r >= 0) r = sd_bus_message_append(m, "ss", kNoticeDefaultAction, "");
        auto found = categories_.find(category);
        if (found != categories_.end()) {
            for (auto& a : found->second) {
                if (r >= 0) r = sd_bus_message_append(m, "ss", a.identifier.c_str(), a.title.c_str());
            }
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r;
    }

    // Another client on the bus may send a signal with the service's path and
    // interface; only the service's own connection is heard.
    bool fromService(sd_bus_message* m) const {
        const char* sender = sd_bus_message_get_sender(m);
        return sender && !owner_.empty() && owner_ == sender;
    }

    static int onActionInvoked(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FreedesktopNotices*>(userdata);
        if (!self->fromService(m)) return 0;
        uint32_t id = 0;
        const char* action = nullptr;
        if (sd_bus_message_read(m, "us", &id, &action) < 0 || !action) return 0;
        auto found = self->shown_.find(id);
        if (found == self->shown_.end()) return 0;  // not one of ours
        ResponseHandler handler;
        {
            std::lock_guard lock(self->mutex_);
            handler = self->response_;
        }
        if (handler) {
            onMain([handler, action = std::string(action), shown = found->second] {
                handler(action, shown.category, shown.session);
            });
        }
        return 0;
    }
    static int onClosed(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FreedesktopNotices*>(userdata);
        if (!self->fromService(m)) return 0;
        uint32_t id = 0;
        if (sd_bus_message_read(m, "u", &id) < 0) return 0;
        self->shown_.erase(id);
        std::erase_if(self->ids_, [id](const auto& e) { return e.second == id; });
        return 0;
    }

    sd_bus* open() {
        sd_bus* bus = nullptr;
        if (!address_) return sd_bus_open_user(&bus) >= 0 ? bus : nullptr;
        if (sd_bus_new(&bus) < 0) return nullptr;
        if (sd_bus_set_address(bus, address_->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            return nullptr;
        }
        return bus;
    }

    void loop() {
        sd_bus* bus = open();
        if (bus) {
            sd_bus_set_method_call_timeout(bus, kNoticeCallTimeoutMicroseconds);
            sd_bus_match_signal(bus, nullptr, nullptr, kPath, kInterface, "ActionInvoked", onActionInvoked, this);
            sd_bus_match_signal(bus, nullptr, nullptr, kPath, kInterface, "NotificationClosed", onClosed, this);
        } else {
            // Without a session bus the app said so once at its start; a bus that is there and does not answer is an error.
            const bool noBus = Environment::value("DBUS_SESSION_BUS_ADDRESS") == kNoSessionBusAddress;
            Log("app").write(noBus ? LogLevel::notice : LogLevel::error,
                             "[notice] the session bus is not available: notices are not shown");
        }
        while (!stop_) {
            std::vector<std::function<void(sd_bus*)>> calls;
            {
                std::lock_guard lock(mutex_);
                calls.swap(calls_);
            }
            for (auto& call : calls) call(bus);
            if (!bus) {
                wake_.wait();
                continue;
            }
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            waitForBus(bus, wake_);
        }
        if (bus) sd_bus_flush_close_unref(bus);
    }

    std::optional<std::string> address_;
    std::atomic<bool> stop_{false};
    BusWakeUp wake_;  // a queued call or the stop wakes the bus thread's wait
    std::mutex mutex_;
    std::vector<std::function<void(sd_bus*)>> calls_;  // guarded by mutex_
    ResponseHandler response_;                         // guarded by mutex_
    // Bus thread only:
    std::map<std::string, std::vector<NoticeAction>> categories_;
    std::map<std::string, uint32_t> ids_;
    std::map<uint32_t, Shown> shown_;
    std::string owner_;  // the unique bus name that answered the last Notify
    std::thread thread_;
};

}  // namespace

// A reply may hold the last hold on the delivery, and so on this service:
// each call hands its reply on to the main thread instead of dropping its own
// copy on the bus thread, which must never be the one to end the service.
NoticeDelivery::Operations freedesktopNoticeOperations(std::optional<std::string> busAddress) {
    auto service = std::make_shared<FreedesktopNotices>(std::move(busAddress));
    NoticeDelivery::Operations ops;
    ops.authorizationStatus = [service](NoticeDelivery::Reply<NoticeAuthorization> reply) {
        service->enqueue([s = service.get(), reply](sd_bus* bus) mutable {
            const bool ok = s->answers(bus);
            onMain([reply = std::move(reply), ok] {
                reply(ok ? NoticeAuthorization::authorized : NoticeAuthorization::denied);
            });
        });
    };
    ops.requestAuthorization = [service](NoticeDelivery::Reply<bool> reply) {
        service->enqueue([s = service.get(), reply](sd_bus* bus) mutable {
            const bool ok = s->answers(bus);
            onMain([reply = std::move(reply), ok] { reply(ok); });
        });
    };
    ops.alertStyle = [](NoticeDelivery::Reply<NoticeAlertStyle> reply) {
        onMain([reply] { reply(NoticeAlertStyle::banner); });
    };
    ops.post = [service](const NoticeRequest& request, NoticeDelivery::Reply<std::optional<int>> reply) {
        service->enqueue([s = service.get(), request, reply](sd_bus* bus) mutable {
            const auto error = s->notify(bus, request);
            onMain([reply = std::move(reply), error] { reply(error); });
        });
    };
    ops.remove = [service](const std::string& identifier) {
        service->enqueue([s = service.get(), identifier](sd_bus* bus) { s->close(bus, identifier); });
    };
    ops.registerCategories = [service](std::vector<NoticeCategoryDefinition> categories) {
        service->setCategories(std::move(categories));
    };
    ops.setResponseHandler = [service](ResponseHandler handler) { service->setResponseHandler(std::move(handler)); };
    return ops;
}

}  // namespace tarnwick

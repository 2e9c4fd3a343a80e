/*
 * Carries out the trackpad's Bluetooth work by talking to BlueZ over D-Bus from one thread of its
 * own. Public calls queue a task and wake that thread through an eventfd; the task reads BlueZ's
 * current objects, acts on them, and sends its result to the main queue. Short calls block the bus
 * thread, while Connect and Pair run asynchronously and finish in a callback on the same thread. A
 * device BlueZ does not list is first searched for on a timer and then paired. The bus, the event
 * loop, the pairings and the searches belong to the bus thread alone, so the task queue is what
 * needs the lock.
 */
#include "input/trackpad/linux/BluezTrackpadBluetooth.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "input/trackpad/TrackpadFollowsWire.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/LowerCase.hpp"

namespace tarnwick {

namespace {
using TrackpadFollowsWire::addressKey;

constexpr const char* kBluez = "org.bluez";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kAgentPath = "/app/tarnwick/trackpad_agent";
// Limits the object listing only; the other calls run with sd-bus's default timeout.
constexpr uint64_t kReadTimeoutUs = 3'000'000;
// The same step as kSearchStepUs in another unit: this one turns the search time into a number of
// reads, the other sets the timer. Change both together, or the search lasts longer or shorter
// than the options say.
constexpr double kSearchStep = 0.5;
constexpr uint64_t kSearchStepUs = 500'000;

// A property BlueZ does not send keeps its default, so a device without a class has deviceClass 0.
// `path` and `adapter` are D-Bus object paths; RemoveDevice needs both.
struct BluezDevice {
    std::string path, address, adapter, icon;
    bool paired = false, connected = false;
    uint32_t deviceClass = 0;
    std::vector<std::string> uuids;
};
struct BluezObjects {
    std::map<std::string, bool> adapters;  // path -> powered
    std::vector<BluezDevice> devices;
};

// One property value of Device1 or Adapter1 (the message at the variant).
void readProperty(sd_bus_message* m, const std::string& iface, const std::string& name, BluezDevice& device,
                  bool& powered) {
    const char* contents = nullptr;
    char type = 0;
    if (sd_bus_message_peek_type(m, &type, &contents) < 0 || !contents) return;
    // From here each property has to be consumed as one whole variant, by a read or a skip.
    // Otherwise readObjects cannot leave the enclosing entry and loses its place in the reply. A
    // known name with an unexpected type falls through to the skip at the end.
    const std::string sig = contents;
    auto readString = [&](std::string& out) {
        const char* s = nullptr;
        if (sd_bus_message_read(m, "v", sig.c_str(), &s) >= 0 && s) out = s; else sd_bus_message_skip(m, "v");
    };
    auto readBool = [&](bool& out) {
        // sd-bus writes a D-Bus boolean as an int, so a bool's address must not be passed.
        int b = 0;
        if (sd_bus_message_read(m, "v", "b", &b) >= 0) out = b != 0; else sd_bus_message_skip(m, "v");
    };
    if (iface == kAdapter && name == "Powered" && sig == "b") return readBool(powered);
    if (iface != kDevice) {
        sd_bus_message_skip(m, "v");
        return;
    }
    if (name == "Address" && sig == "s") return readString(device.address);
    if (name == "Icon" && sig == "s") return readString(device.icon);
    if (name == "Adapter" && sig == "o") return readString(device.adapter);
    if (name == "Paired" && sig == "b") return readBool(device.paired);
    if (name == "Connected" && sig == "b") return readBool(device.connected);
    if (name == "Class" && sig == "u") {
        if (sd_bus_message_read(m, "v", "u", &device.deviceClass) < 0) sd_bus_message_skip(m, "v");
        return;
    }
    if (name == "UUIDs" && sig == "as") {
        char** list = nullptr;
        if (sd_bus_message_enter_container(m, 'v', "as") >= 0) {
            // read_strv hands over an allocated array of allocated strings; the strings are
            // copied, then both levels are freed.
            if (sd_bus_message_read_strv(m, &list) >= 0 && list) {
                for (char** p = list; *p; ++p) device.uuids.emplace_back(*p);
                for (char** p = list; *p; ++p) free(*p);
                free(list);
            }
            sd_bus_message_exit_container(m);
        }
        return;
    }
    sd_bus_message_skip(m, "v");
}

// Takes a new snapshot of what BlueZ knows; nothing is cached between calls. None means that there
// is no bus or the call failed, which access() tells apart from an empty list. It blocks the bus
// thread for up to 3 s.
std::optional<BluezObjects> readObjects(sd_bus* bus) {
    if (!bus) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, kBluez, "/", "org.freedesktop.DBus.ObjectManager",
                                       "GetManagedObjects") < 0)
        return std::nullopt;
    const int r = sd_bus_call(bus, call, kReadTimeoutUs, &error, &reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    BluezObjects out;
    sd_bus_message* m = reply;
    if (sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}") >= 0) {
        // The reply nests object path, interface, property and value. Each container entered must
        // be left again before the next sibling can be read.
        while (sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}") > 0) {
            const char* path = nullptr;
            sd_bus_message_read(m, "o", &path);
            // One record is filled for each object, whatever its interfaces, and kept only if
            // Device1 was among them. `powered` likewise counts only for an adapter.
            BluezDevice device;
            device.path = path ? path : "";
            bool isDevice = false, isAdapter = false, powered = false;
            sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
            while (sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
                const char* iface = nullptr;
                sd_bus_message_read(m, "s", &iface);
                const std::string ifaceName = iface ? iface : "";
                isDevice = isDevice || ifaceName == kDevice;
                isAdapter = isAdapter || ifaceName == kAdapter;
                sd_bus_message_enter_container(m, 'a', "{sv}");
                while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                    const char* name = nullptr;
                    sd_bus_message_read(m, "s", &name);
                    readProperty(m, ifaceName, name ? name : "", device, powered);
                    sd_bus_message_exit_container(m);
                }
                sd_bus_message_exit_container(m);
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
            if (isAdapter) out.adapters[device.path] = powered;
            if (isDevice) out.devices.push_back(std::move(device));
        }
        sd_bus_message_exit_container(m);
    }
    // Strings read from the message point into it, so it may go only now that they have been
    // copied.
    sd_bus_message_unref(reply);
    return out;
}

std::optional<BluezDevice> findDevice(const std::optional<BluezObjects>& objects, const std::string& address) {
    if (!objects) return std::nullopt;
    const auto key = addressKey(address);
    // An empty key would match a listed device whose address is missing.
    if (key.empty()) return std::nullopt;
    for (const auto& d : objects->devices)
        if (addressKey(d.address) == key) return d;
    return std::nullopt;
}

// Waits for the reply and reports just success or failure. `types` is used only together with
// `argument`; without one the call is sent empty.
bool callPlain(sd_bus* bus, const std::string& path, const char* iface, const char* method, const char* types = "",
               const char* argument = nullptr) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = argument ? sd_bus_call_method(bus, kBluez, path.c_str(), iface, method, &error, nullptr, types, argument)
                     : sd_bus_call_method(bus, kBluez, path.c_str(), iface, method, &error, nullptr, "");
    sd_bus_error_free(&error);
    return r >= 0;
}

bool rfkillBlocked(const std::filesystem::path& root) {
    std::error_code ec;
    // One blocked Bluetooth switch, soft or hard, is enough. A missing directory sets `ec`, so the
    // loop is not entered and nothing counts as blocked; a file that cannot be read gives an empty
    // word.
    for (auto it = std::filesystem::directory_iterator(root, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        auto read = [&](const char* name) {
            std::ifstream in(it->path() / name);
            std::string word;
            in >> word;
            return word;
        };
        if (read("type") != "bluetooth") continue;
        if (read("soft") == "1" || read("hard") == "1") return true;
    }
    return false;
}

// Answering with an error makes BlueZ give up the step it asked about, so a pairing that needs a
// code or a confirmation does not go through.
int refuse(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_errorf(m, "org.bluez.Error.Rejected", "this agent shows and takes no codes");
}
// The empty reply is still needed, as the caller waits for one.
int accept(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// sd-bus keeps a pointer to this table, so it has to outlive the registration. The signatures are
// those of BlueZ's Agent1 interface, arguments first and result second.
const sd_bus_vtable kAgentTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Release", "", "", accept, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestPinCode", "o", "s", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DisplayPinCode", "os", "", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestPasskey", "o", "u", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DisplayPasskey", "ouq", "", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestConfirmation", "ou", "", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestAuthorization", "o", "", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AuthorizeService", "os", "", refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Cancel", "", "", accept, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// One asynchronous call's answer, freed with its slot.
struct AsyncCall {
    std::function<void(bool ok)> done;
};
int asyncReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* call = static_cast<AsyncCall*>(userdata);
    // A timeout reaches this point as an error message too, so it gives `ok` false like a refusal
    // by BlueZ.
    if (call->done) call->done(!sd_bus_message_is_method_error(m, nullptr));
    // Lets go of what the callback captured now, not when the slot is freed.
    call->done = nullptr;
    return 0;
}
void asyncFree(void* userdata) { delete static_cast<AsyncCall*>(userdata); }

// False means that `done` will not be called, and the caller has to answer by itself. On success
// the slot owns the AsyncCall and frees it through asyncFree; on failure no slot exists, so it is
// deleted here.
bool callAsync(sd_bus* bus, const std::string& path, const char* method, std::function<void(bool)> done) {
    auto* call = new AsyncCall{std::move(done)};
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_method_async(bus, &slot, kBluez, path.c_str(), kDevice, method, asyncReply, call, "") < 0) {
        delete call;
        return false;
    }
    sd_bus_slot_set_destroy_callback(slot, asyncFree);
    sd_bus_slot_set_floating(slot, 1);  // the bus keeps it until the reply
    // Dropping this reference before the slot is floating would cancel the call.
    sd_bus_slot_unref(slot);
    return true;
}

// Has to be owned by a shared_ptr, because open and pairKnown take weak pointers to it. Queued
// tasks may hold a plain `this`, since the destructor waits for the bus thread to finish.
class BluezTrackpadBluetooth final : public TrackpadBluetooth,
                                     public std::enable_shared_from_this<BluezTrackpadBluetooth> {
public:
    BluezTrackpadBluetooth(std::shared_ptr<DispatchQueue> main, BluezTrackpadOptions options)
        : main_(std::move(main)), options_(std::move(options)) {
        // Made before the thread starts, because run() adds it to the event loop straight away.
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~BluezTrackpadBluetooth() override {
        // The order matters: the flag is set before the wake, so the woken thread sees it, and the
        // descriptor is closed after the join, as the thread still reads from it.
        stop_ = true;
        poke();
        if (thread_.joinable()) thread_.join();
        if (wake_ >= 0) ::close(wake_);
    }

    // Blocks the caller, and would wait for itself if called on the bus thread. Allowed takes at
    // least one powered adapter and no rfkill block; BlueZ answering without a powered adapter
    // gives denied.
    BluetoothAccess access() override {
        // Shared with the task, so an answer that comes after the wait has ended still has a place
        // to go.
        auto answer = std::make_shared<std::promise<BluetoothAccess>>();
        auto future = answer->get_future();
        post([this, answer](sd_bus* bus) {
            const auto objects = readObjects(bus);
            if (!objects) return answer->set_value(BluetoothAccess::notDetermined);  // no BlueZ to ask
            bool powered = false;
            for (const auto& [path, on] : objects->adapters) powered = powered || on;
            answer->set_value(powered && !rfkillBlocked(options_.rfkillRoot) ? BluetoothAccess::allowed
                                                                               : BluetoothAccess::denied);
        });
        // A BlueZ that never answers is as good as none.
        if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return BluetoothAccess::notDetermined;
        return future.get();
    }

    void pairedDevices(std::function<void(std::map<std::string, bool>)> done) override {
        post([this, done = std::move(done)](sd_bus* bus) {
            // The map stays empty both when nothing is paired and when BlueZ could not be read.
            // Its keys are address keys, not addresses as BlueZ spells them.
            std::map<std::string, bool> out;
            if (auto objects = readObjects(bus))
                for (const auto& d : objects->devices)
                    if (d.paired) out[addressKey(d.address)] = d.connected;
            answer([done, out] { done(out); });
        });
    }

    // Connects a device BlueZ already lists; an unlisted one fails without a search. Already being
    // connected counts as success.
    void open(const std::string& address, Done done) override {
        post([this, address, done = std::move(done)](sd_bus* bus) {
            auto device = findDevice(readObjects(bus), address);
            if (!device) return answer(done, false);
            if (device->connected) return answer(done, true);
            std::weak_ptr<BluezTrackpadBluetooth> weak = weak_from_this();
            const bool started = callAsync(bus, device->path, "Connect", [weak, bus, address, done](bool ok) {
                auto self = weak.lock();
                if (!self) return;
                // Connect may report an error although the link is up by now, so the device's
                // actual state decides.
                if (!ok) {
                    auto now = findDevice(readObjects(bus), address);
                    ok = now && now->connected;
                }
                self->answer(done, ok);
            });
            if (!started) answer(done, device->connected);
        });
    }

    void close(const std::string& address, Done done) override {
        post([this, address, done = std::move(done)](sd_bus* bus) {
            auto device = findDevice(readObjects(bus), address);
            if (!device) return answer(done, false);
            if (device->connected) callPlain(bus, device->path, kDevice, "Disconnect");
            // The result comes from a second reading, not from the reply to Disconnect. A device
            // that has left the list by then counts as closed, while one not listed at the start
            // gives false.
            auto after = findDevice(readObjects(bus), address);
            answer(done, !after || !after->connected);
        });
    }

    void pair(const std::string& address, Done done) override {
        // A listed device is paired directly; another one has to be discovered first, as Pair is
        // called on its object path.
        post([this, address, done = std::move(done)](sd_bus* bus) {
            if (findDevice(readObjects(bus), address)) return pairKnown(bus, address, done);
            search(bus, address, done);
        });
    }

    // Pairs a device BlueZ lists.
    void pairKnown(sd_bus* bus, const std::string& address, const Done& done) {
        {
            auto device = findDevice(readObjects(bus), address);
            if (!device) return answer(done, false);
            if (device->paired) return answer(done, true);
            // One pairing runs per address. A newer request sets the older one's flag and cancels
            // it in BlueZ; the older reply then finds its flag set and returns without an answer.
            const auto key = addressKey(address);
            if (auto old = pairings_.find(key); old != pairings_.end()) {
                *old->second = true;  // its caller is never answered
                callPlain(bus, device->path, kDevice, "CancelPairing");
            }
            // The agent has to be in place before Pair, since BlueZ puts its questions to it while
            // pairing.
            if (!registerAgent(bus)) return answer(done, false);
            auto silenced = std::make_shared<bool>(false);
            pairings_[key] = silenced;
            std::weak_ptr<BluezTrackpadBluetooth> weak = weak_from_this();
            const bool started =
                callAsync(bus, device->path, "Pair", [weak, bus, address, key, silenced, done](bool ok) {
                    auto self = weak.lock();
                    if (!self) return;
                    // A newer pairing may have taken over this key, so the entry is erased only if
                    // it still holds this call's own flag.
                    if (auto it = self->pairings_.find(key); it != self->pairings_.end() && it->second == silenced)
                        self->pairings_.erase(it);
                    if (*silenced) return;
                    // Pairing alone is not success: the device must also prove to be a pointing
                    // device, or it is removed and the answer is false.
                    self->answer(done, ok && self->keepOnlyPointing(bus, address));
                });
            if (!started) {
                pairings_.erase(key);
                answer(done, false);
            }
        }
    }

    // BlueZ lists only devices it has seen: a device the iMac names that it
    // has never seen is looked for by a discovery on a powered adapter, read
    // every half second for at most the options' search time, then paired when found.
    struct Search {
        // A plain pointer is enough, because run() drops the remaining timers before the
        // destructor's join returns.
        BluezTrackpadBluetooth* self;
        std::string adapter;  // the adapter whose discovery this search started, or empty
        std::string address;
        Done done;
        int readsLeft = 0;
    };
    void search(sd_bus* bus, const std::string& address, const Done& done) {
        std::string adapter;
        if (auto objects = readObjects(bus))
            for (const auto& [path, on] : objects->adapters)
                if (on) {
                    // The map is sorted by path, so with several powered adapters the first path
                    // is taken.
                    adapter = path;
                    break;
                }
        if (adapter.empty() || !event_) return answer(done, false);
        options_.log("[trackpad] " + address + " is not known here yet: looking for it");
        // Another client's discovery serves as well: only one started here is stopped.
        const bool discovering = callPlain(bus, adapter, kAdapter, "StartDiscovery");
        // 10 s at 0.5 s a step makes 20 reads; a time shorter than one step still gets one read.
        // If StartDiscovery failed, the adapter is left empty and the search goes on without one
        // of its own to stop.
        auto* search = new Search{this, discovering ? adapter : std::string(), address, done,
                                  std::max(1, static_cast<int>(options_.searchSeconds / kSearchStep))};
        sd_event_source* source = nullptr;
        if (sd_event_add_time_relative(event_, &source, CLOCK_MONOTONIC, kSearchStepUs, 0,
                                       &BluezTrackpadBluetooth::onSearchTick, search) < 0) {
            if (discovering) callPlain(bus, adapter, kAdapter, "StopDiscovery");
            delete search;
            return answer(done, false);
        }
        // From here the timer owns `search`; until this line a failure has to delete it by hand.
        sd_event_source_set_destroy_callback(source, [](void* userdata) { delete static_cast<Search*>(userdata); });
        searches_.insert(source);  // ended by its last tick, or when the bus thread ends
    }
    static int onSearchTick(sd_event_source* source, uint64_t, void* userdata) {
        auto* search = static_cast<Search*>(userdata);
        auto* self = search->self;
        const bool found = findDevice(readObjects(self->bus_), search->address).has_value();
        // The count goes down only on a miss, so a device found by the last read is still paired.
        // Stopping the object ends the search early.
        if (!found && --search->readsLeft > 0 && !self->stop_) {
            // An sd-event timer switches itself off once it fires, so it needs a new time and must
            // be enabled again. The step counts from now, so slow reads stretch the whole search
            // beyond the set time.
            sd_event_source_set_time_relative(source, kSearchStepUs);
            sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
            return 0;
        }
        // Discovery ends before pairing begins, and only if this search started it.
        if (!search->adapter.empty()) callPlain(self->bus_, search->adapter, kAdapter, "StopDiscovery");
        // Copied out because `search` goes with its timer below, while both are needed afterwards.
        const std::string address = search->address;
        const Done done = search->done;
        // Taken out of the set before the reference is dropped, or run() would release the same
        // timer again at the end.
        self->searches_.erase(source);
        sd_event_source_disable_unref(source);  // frees `search`
        if (found) {
            self->pairKnown(self->bus_, address, done);
        } else {
            self->options_.log("[trackpad] " + address + " was not found within " +
                               std::to_string(self->options_.searchSeconds) + " s");
            self->answer(done, false);
        }
        return 0;
    }

    // Forgets the pairing as well, where close() just disconnects. An unlisted device gives false.
    void remove(const std::string& address, Done done) override {
        post([this, address, done = std::move(done)](sd_bus* bus) {
            auto device = findDevice(readObjects(bus), address);
            if (!device) return answer(done, false);
            answer(done, unpair(bus, *device));
        });
    }

    // Like close() or remove(), but nobody is told the result. The last argument is not used here.
    void drop(const std::string& address, bool removeToo, double) override {
        post([address, removeToo](sd_bus* bus) {
            auto device = findDevice(readObjects(bus), address);
            if (!device) return;
            if (removeToo)
                unpair(bus, *device);
            else if (device->connected)
                callPlain(bus, device->path, kDevice, "Disconnect");
        });
    }

private:
    using Task = std::function<void(sd_bus*)>;

    static bool unpair(sd_bus* bus, const BluezDevice& device) {
        // The result of the disconnect is ignored; RemoveDevice decides. Without an adapter path
        // there is nothing to send that call to, so the answer is false although the link may
        // already be down.
        if (device.connected) callPlain(bus, device.path, kDevice, "Disconnect");
        if (device.adapter.empty()) return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(bus, kBluez, device.adapter.c_str(), kAdapter, "RemoveDevice", &error,
                                         nullptr, "o", device.path.c_str());
        sd_bus_error_free(&error);
        return r >= 0;
    }

    // A device paired but not listed as a pointing device goes again.
    bool keepOnlyPointing(sd_bus* bus, const std::string& address) {
        // Read afresh, since the services, icon and class may not have been known before pairing.
        auto device = findDevice(readObjects(bus), address);
        if (!device) return false;
        if (isBluezPointingDevice(device->uuids, device->icon, device->deviceClass)) return true;
        options_.log("[trackpad] the paired device " + address + " is no pointing device: removed again");
        unpair(bus, *device);
        return false;
    }

    bool registerAgent(sd_bus* bus) {
        if (agentRegistered_) return true;
        // The slot is kept when registration fails, so a later try does not add the same table
        // twice. The object is added before RegisterAgent, so that BlueZ finds it when it calls.
        if (!agentSlot_ && sd_bus_add_object_vtable(bus, &agentSlot_, kAgentPath, "org.bluez.Agent1", kAgentTable,
                                                    nullptr) < 0)
            return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(bus, kBluez, "/org/bluez", "org.bluez.AgentManager1", "RegisterAgent", &error,
                                         nullptr, "os", kAgentPath, "NoInputNoOutput");
        // An agent that BlueZ already has counts as registered. "NoInputNoOutput" tells BlueZ that
        // no codes can be shown or typed, which fits the refusals in kAgentTable.
        const bool already = r < 0 && sd_bus_error_has_name(&error, "org.bluez.Error.AlreadyExists");
        sd_bus_error_free(&error);
        agentRegistered_ = r >= 0 || already;
        return agentRegistered_;
    }

    // Callers get their result on the main queue, not on the bus thread.
    void answer(const Done& done, bool ok) {
        main_->async([done, ok] { done(ok); });
    }
    void answer(std::function<void()> block) { main_->async(std::move(block)); }

    // May be called from several threads; tasks run in the order they were queued. The lock is
    // released before the wake, so the bus thread does not run into it.
    void post(Task task) {
        {
            std::lock_guard lock(lock_);
            tasks_.push_back(std::move(task));
        }
        poke();
    }
    void poke() {
        if (wake_ < 0) return;
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    }

    static int onWake(sd_event_source*, int fd, uint32_t, void* userdata) {
        uint64_t count = 0;
        // Reading sets the counter back to zero; left unread, the descriptor would stay ready and
        // wake the loop again and again. Three posts before one wake leave a count of 3, and a
        // single drain runs all three tasks.
        [[maybe_unused]] auto n = ::read(fd, &count, sizeof count);
        static_cast<BluezTrackpadBluetooth*>(userdata)->drain();
        return 0;
    }

    void drain() {
        std::deque<Task> tasks;
        {
            std::lock_guard lock(lock_);
            // The queue is swapped out so that tasks run without the lock and other threads can go
            // on posting. What they add meanwhile waits for its own wake.
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task(bus_);
        if (stop_) sd_event_exit(event_, 0);
    }

    void run() {
        sd_bus* bus = nullptr;
        if (options_.busAddress.empty()) {
            if (sd_bus_open_system(&bus) < 0) bus = nullptr;
        } else if (sd_bus_new(&bus) >= 0) {
            // A connection opened by address has to be marked as a bus client, or sd-bus skips the
            // greeting that a message bus expects first.
            if (sd_bus_set_address(bus, options_.busAddress.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
                sd_bus_start(bus) < 0)
                bus = sd_bus_unref(bus);
        }
        // May be null. The loop still runs then, and readObjects reports none, so callers get
        // their answers instead of waiting.
        bus_ = bus;
        if (sd_event_new(&event_) < 0 || wake_ < 0) {
            event_ = nullptr;
        } else {
            // With no source asked for, the event loop owns this watch and frees it with itself.
            sd_event_add_io(event_, nullptr, wake_, EPOLLIN, onWake, this);
            if (bus_) sd_bus_attach_event(bus_, event_, 0);
        }
        if (event_) {
            // Waits without a time limit, so the destructor needs poke() to end it.
            while (!stop_ && sd_event_run(event_, uint64_t(-1)) >= 0) {
            }
        }
        {
            std::lock_guard lock(lock_);
            tasks_.clear();
        }
        pairings_.clear();
        // Releasing a timer also frees its Search. This has to come before the event loop is let
        // go below.
        for (auto* source : searches_) sd_event_source_disable_unref(source);
        searches_.clear();
        // The agent's slot goes before the bus it is registered on, and the bus leaves the event
        // loop before it is closed.
        if (agentSlot_) agentSlot_ = sd_bus_slot_unref(agentSlot_);
        if (bus_) {
            sd_bus_detach_event(bus_);
            bus_ = sd_bus_flush_close_unref(bus_);
        }
        if (event_) event_ = sd_event_unref(event_);
    }

    std::shared_ptr<DispatchQueue> main_;
    BluezTrackpadOptions options_;
    int wake_ = -1;
    // Atomic because the destroying thread sets it while the bus thread reads it.
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::deque<Task> tasks_;  // guarded by lock_
    // Bus thread only:
    sd_bus* bus_ = nullptr;
    sd_event* event_ = nullptr;
    sd_bus_slot* agentSlot_ = nullptr;
    bool agentRegistered_ = false;
    std::map<std::string, std::shared_ptr<bool>> pairings_;  // address key -> silenced
    std::set<sd_event_source*> searches_;  // the running searches' timers
    std::thread thread_;
};
}  // namespace

// Two tests have to pass: the device offers a HID service, classic or low energy, and its icon or
// class says that it points. Class 0x002580 passes: bits 8 to 12 give 5 and bit 0x80 is set. Class
// 0x002540 has the same 5 but neither that bit nor the tablet value, so it fails. A device without
// a class can pass by its icon alone.
bool isBluezPointingDevice(const std::vector<std::string>& uuids, const std::string& icon, uint32_t deviceClass) {
    const bool hid = std::any_of(uuids.begin(), uuids.end(), [](const std::string& u) {
        const auto l = lowered(u);
        return l.rfind("00001124-", 0) == 0 || l.rfind("00001812-", 0) == 0;
    });
    if (!hid) return false;
    if (icon == "input-mouse" || icon == "input-tablet") return true;
    const bool peripheral = ((deviceClass >> 8) & 0x1F) == 0x05;
    const bool pointing = (deviceClass & 0x80) != 0;
    const bool tablet = ((deviceClass >> 2) & 0x0F) == 0x05;
    return peripheral && (pointing || tablet);
}

std::shared_ptr<TrackpadBluetooth> makeBluezTrackpadBluetooth(std::shared_ptr<DispatchQueue> mainQueue,
                                                              BluezTrackpadOptions options) {
    // make_shared is required: without a shared owner weak_from_this() would be empty, and replies
    // to Connect and Pair would be dropped.
    return std::make_shared<BluezTrackpadBluetooth>(std::move(mainQueue), std::move(options));
}

}  // namespace tarnwick

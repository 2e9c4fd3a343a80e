/*
 * Each operation a caller starts is filed under an id in one of three tables, together with its
 * handler, and the caller gets back an Operation whose destruction takes that entry out again. The
 * announcing and answering methods pick the matching entries of a table and call their handlers.
 * One counter numbers all three tables, so an id is not reused. The operations hold a plain
 * pointer to the fake, so it must outlive every one it has handed out.
 */
#pragma once
// An in-memory DNS-SD: tests see what was asked for and answer by hand.
// Events are delivered at once, on the calling thread.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "discovery/DnsSd.hpp"

namespace tarnwick::testing {

class FakeDnsSd : public DnsSd {
public:
    struct Browse {
        uint32_t interfaceIndex;
        std::string type;
        std::function<void(const BrowseEvent&)> handler;
    };
    struct Resolve {
        uint32_t interfaceIndex;
        std::string name;
        std::function<void(const ResolveEvent&)> handler;
    };
    struct Lookup {
        uint32_t interfaceIndex;
        std::string host;
        std::function<void(const AddressEvent&)> handler;
    };

    // Live operations by id; a released operation leaves its table.
    std::map<int, Browse> browses;
    std::map<int, Resolve> resolves;
    std::map<int, Lookup> lookups;
    int failResolvesOf = 0;  // how many resolves to refuse

    std::unique_ptr<Operation> browse(uint32_t interfaceIndex, const std::string& type, const std::string&, bool,
                                      std::function<void(const BrowseEvent&)> handler) override {
        int id = next_++;
        browses[id] = {interfaceIndex, type, handler};
        return handle([this, id] { browses.erase(id); });
    }
    std::unique_ptr<Operation> resolve(uint32_t interfaceIndex, const std::string& name, const std::string&,
                                       const std::string&, std::function<void(const ResolveEvent&)> handler) override {
        // With failResolvesOf at 2, the next two calls return null and the third is filed as
        // usual. A refused call uses no id and leaves no entry, so resolveCount does not see it.
        if (failResolvesOf > 0) {
            --failResolvesOf;
            return nullptr;
        }
        int id = next_++;
        resolves[id] = {interfaceIndex, name, handler};
        return handle([this, id] { resolves.erase(id); });
    }
    std::unique_ptr<Operation> lookUpAddresses(uint32_t interfaceIndex, const std::string& host,
                                               std::function<void(const AddressEvent&)> handler) override {
        int id = next_++;
        lookups[id] = {interfaceIndex, host, handler};
        return handle([this, id] { lookups.erase(id); });
    }

    // Announces a service to every browse of `type` on `interfaceIndex` (or on all).
    void announce(bool added, const std::string& name, const std::string& type, uint32_t interfaceIndex = 0,
                  const std::string& domain = "local.") {
        // The loop runs over a copy because a handler may start or release a browse, which would
        // change the map under the iterator. A browse released by an earlier handler in the same
        // round therefore still gets this event.
        auto copy = browses;
        for (auto& [id, b] : copy)
            if (b.interfaceIndex == 0 || b.interfaceIndex == interfaceIndex)
                b.handler({added, interfaceIndex, name, type, domain});
    }
    // Answers every live resolve of `name` (on `interfaceIndex`, when not 0).
    void answer(const std::string& name, const ResolveEvent& event, uint32_t interfaceIndex = 0) {
        auto copy = resolves;
        // Here 0 is a wildcard in the argument, not in the entry: answering on 4 does not reach a
        // resolve started on 0, unlike in announce and address.
        for (auto& [id, r] : copy)
            if (r.name == name && (interfaceIndex == 0 || r.interfaceIndex == interfaceIndex)) r.handler(event);
    }
    void address(const std::string& host, const AddressEvent& event) {
        auto copy = lookups;
        for (auto& [id, l] : copy)
            if (l.host == host && (l.interfaceIndex == 0 || l.interfaceIndex == event.interfaceIndex)) l.handler(event);
    }
    // Counts the resolves still held, not those ever started, so the number falls when an
    // operation is released.
    size_t resolveCount(const std::string& name) const {
        size_t n = 0;
        for (const auto& [id, r] : resolves)
            if (r.name == name) ++n;
        return n;
    }

private:
    class Handle : public Operation {
    public:
        explicit Handle(std::function<void()> end) : end_(std::move(end)) {}
        ~Handle() override { end_(); }

    private:
        std::function<void()> end_;
    };
    std::unique_ptr<Operation> handle(std::function<void()> end) { return std::make_unique<Handle>(std::move(end)); }
    int next_ = 1;
};

inline SocketAddress ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return SocketAddress{2, Bytes{a, b, c, d}}; }

}  // namespace tarnwick::testing

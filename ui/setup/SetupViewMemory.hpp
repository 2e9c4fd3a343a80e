#pragma once
// What a setup window keeps of its views' motion while it rebuilds a page:
// one state per slot (a part of the page, a status, a drawing's hold) under
// the identity the slot shows. The same identity finds its state again, so a
// rebuilt view goes on where the last one was; a new identity starts afresh,
// as a new view would. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tarnwick {

class SetupViewMemory {
public:
    // The state of `slot` for `identity`, made by `make` when the identity
    // changed. One slot always holds one type.
    template <class T>
    std::shared_ptr<T> keep(const std::string& slot, const std::string& identity,
                            const std::function<std::shared_ptr<T>()>& make) {
        Held& held = slots_[slot];
        if (!held.state || held.identity != identity) {
            held.identity = identity;
            held.state = make();
        }
        return std::static_pointer_cast<T>(held.state);
    }
    template <class T>
    std::shared_ptr<T> keep(const std::string& slot, const std::string& identity) {
        return keep<T>(slot, identity, [] { return std::make_shared<T>(); });
    }
    void forget() { slots_.clear(); }

private:
    struct Held {
        std::string identity;
        std::shared_ptr<void> state;
    };
    std::map<std::string, Held> slots_;
};

}  // namespace tarnwick

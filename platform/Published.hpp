#pragma once
// An observable property. Subscribers hear of a change with the new value before
// the property itself holds it (as with a will-set publisher), so a subscriber
// that reads the property back sees the old value. Dropping the Subscription
// token ends the subscription. The owner may add did-set steps, which run after
// every store, once the property holds the new value.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnwick {

// Ends its subscription when destroyed or reset. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    bool isActive() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

// A bag of tokens, for owners that hold many subscriptions.
class SubscriptionSet {
public:
    void add(Subscription s) { items_.push_back(std::move(s)); }
    void clear() { items_.clear(); }
    size_t size() const { return items_.size(); }

private:
    std::vector<Subscription> items_;
};

template <class T>
class Published {
public:
    using Handler = std::function<void(const T&)>;

    Published() : state_(std::make_shared<State>()) {}
    explicit Published(T initial) : state_(std::make_shared<State>()) { state_->value = std::move(initial); }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }
    // Tells every subscriber, stores the value, then runs the did-set (also
    // when the value restates the stored one) with the value before the store.
    void set(T value) {
        for (auto& h : handlers()) h(value);
        std::vector<std::shared_ptr<DidSet>> didSets;
        T old;
        {
            std::lock_guard lock(state_->mutex);
            old = std::exchange(state_->value, std::move(value));
            didSets = state_->didSets;
        }
        for (auto& didSet : didSets) (*didSet)(old);
    }
    // Adds a step to the owner's did-set; the steps run in the order they were
    // added. They last as long as the property.
    using DidSet = std::function<void(const T& old)>;
    void addDidSet(DidSet didSet) {
        if (!didSet) return;
        std::lock_guard lock(state_->mutex);
        state_->didSets.push_back(std::make_shared<DidSet>(std::move(didSet)));
    }
    // As set(), but does nothing when the value equals the current one.
    // Returns whether the value changed.
    bool setIfChanged(T value) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->value == value) return false;
        }
        set(std::move(value));
        return true;
    }

    // Subscribes to later changes.
    [[nodiscard]] Subscription subscribe(Handler handler) {
        uint64_t id;
        {
            std::lock_guard lock(state_->mutex);
            id = state_->nextId++;
            state_->handlers.emplace_back(id, std::make_shared<Handler>(std::move(handler)));
        }
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, id] {
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                std::erase_if(s->handlers, [id](const auto& e) { return e.first == id; });
            }
        });
    }
    // Subscribes and hears the current value at once.
    [[nodiscard]] Subscription sink(Handler handler) {
        handler(get());
        return subscribe(std::move(handler));
    }
    size_t subscriberCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->handlers.size();
    }

private:
    struct State {
        mutable std::mutex mutex;
        T value{};
        uint64_t nextId = 0;
        std::vector<std::pair<uint64_t, std::shared_ptr<Handler>>> handlers;
        std::vector<std::shared_ptr<DidSet>> didSets;
    };
    // Handlers are called outside the lock, so one may read the property,
    // unsubscribe, or subscribe another.
    std::vector<Handler> handlers() const {
        std::lock_guard lock(state_->mutex);
        std::vector<Handler> out;
        out.reserve(state_->handlers.size());
        for (auto& e : state_->handlers) out.push_back(*e.second);
        return out;
    }
    std::shared_ptr<State> state_;
};

}  // namespace tarnwick

/*
 * Keeps a list of visited destinations and an index into it. record() adds at the index, go() only
 * moves it, and prune() thins the list. The resolver tells what an entry would show now, so
 * searches skip entries that have gone or look the same as the current page. collapse() does the
 * rewriting for record() and prune() and keeps the index on the current entry.
 */
#include "ui/home/HomeHistory.hpp"

namespace tarnwick {

void HomeHistory::collapse(const std::function<bool(const HomeDestination&)>& keep) {
    std::vector<HomeDestination> kept;
    int newPosition = -1;
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
        const bool current = i == position_;
        if (!current && !keep(entries_[i])) continue;
        // Compares with the last kept entry, not the last one read, so dropping an entry can bring
        // equals together: A, B, A with the last current and B dropped becomes a single A at index
        // 0.
        if (!kept.empty() && kept.back() == entries_[i]) {
            if (current) newPosition = static_cast<int>(kept.size()) - 1;
            continue;
        }
        kept.push_back(entries_[i]);
        if (current) newPosition = static_cast<int>(kept.size()) - 1;
    }
    entries_ = std::move(kept);
    position_ = newPosition;
}

void HomeHistory::record(const HomeDestination& destination, const Resolver& resolve) {
    if (destination.kind == HomeDestination::Kind::empty) return;
    const bool hasCurrent = position_ >= 0 && position_ < static_cast<int>(entries_.size());
    if (hasCurrent) {
        const HomeDestination& at = entries_[position_];
        if (at == destination || resolve(at) == std::optional(destination)) {
            entries_[position_] = destination;
            // The rewritten entry may now equal a neighbour, so the list is merged even though
            // nothing is filtered out.
            collapse([](const HomeDestination&) { return true; });
            return;
        }
    }
    // Cuts off the forward entries: at index 2 of 5, three stay and the new one becomes index 3.
    // With index -1 this empties the list.
    entries_.resize(static_cast<size_t>(position_ + 1));
    entries_.push_back(destination);
    // Drops from the front, so the oldest entries go first and the new one stays last.
    if (entries_.size() > kLimit) entries_.erase(entries_.begin(), entries_.end() - kLimit);
    position_ = static_cast<int>(entries_.size()) - 1;
}

std::optional<int> HomeHistory::find(Direction direction, const HomeDestination& current,
                                     const Resolver& resolve) const {
    const int step = direction == Direction::back ? -1 : 1;
    // From index -1, back ends at once and forward starts at entry 0.
    for (int i = position_ + step; i >= 0 && i < static_cast<int>(entries_.size()); i += step) {
        auto shown = resolve(entries_[i]);
        if (shown && *shown != current) return i;
    }
    return std::nullopt;
}

std::optional<HomeDestination> HomeHistory::go(Direction direction, const HomeDestination& current,
                                               const Resolver& resolve, bool sheetUp) {
    if (sheetUp) return std::nullopt;
    auto index = find(direction, current, resolve);
    if (!index) return std::nullopt;
    position_ = *index;
    // Hands back the entry as stored, not what it resolves to. The list is untouched, so the way
    // back remains.
    return entries_[*index];
}

bool HomeHistory::canGo(Direction direction, const HomeDestination& current, const Resolver& resolve,
                        bool sheetUp) const {
    return !sheetUp && find(direction, current, resolve).has_value();
}

void HomeHistory::prune(const Resolver& resolve) {
    if (position_ < 0 || position_ >= static_cast<int>(entries_.size())) {
        collapse([&](const HomeDestination& e) { return resolve(e).has_value(); });
        position_ = -1;
        return;
    }
    // The current entry survives even when it resolves to nothing, which keeps the index valid.
    collapse([&](const HomeDestination& e) { return resolve(e).has_value(); });
}

}  // namespace tarnwick

#pragma once
// The home window's back and forward history: at most 64 destinations and
// the index of the current one (-1 when empty). The window owns one per
// window and hands in what each entry would show now. Main queue only.

#include <functional>
#include <optional>
#include <vector>

#include "ui/home/HomeNavigation.hpp"

namespace tarnwick {

class HomeHistory {
public:
    static constexpr size_t kLimit = 64;
    enum class Direction { back, forward };
    using Resolver = std::function<std::optional<HomeDestination>(const HomeDestination&)>;

    const std::vector<HomeDestination>& entries() const { return entries_; }
    int position() const { return position_; }

    // Adds a destination, or rewrites the current entry when it shows the same.
    void record(const HomeDestination& destination, const Resolver& resolve);
    // The entry to carry out when going from what is `current`ly shown (none
    // while a sheet is up or when no entry shows something else); it becomes
    // the current entry.
    std::optional<HomeDestination> go(Direction direction, const HomeDestination& current, const Resolver& resolve,
                                      bool sheetUp);
    bool canGo(Direction direction, const HomeDestination& current, const Resolver& resolve, bool sheetUp) const;
    // Drops the entries that show nothing any more, but the current one.
    void prune(const Resolver& resolve);

private:
    std::optional<int> find(Direction direction, const HomeDestination& current, const Resolver& resolve) const;
    // Keeps the entries `keep` allows (and the current one), merging equal neighbours.
    void collapse(const std::function<bool(const HomeDestination&)>& keep);

    std::vector<HomeDestination> entries_;
    int position_ = -1;
};

// The back and forward the toolbar and the menu items use.
struct HomeHistoryActions {
    bool canGoBack = false;
    bool canGoForward = false;
    std::function<void(HomeHistory::Direction)> go;
};

}  // namespace tarnwick

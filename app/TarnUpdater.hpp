#pragma once
// The app's self-update wrapper. There is no update framework on this system:
// the wrapper is a stand-in that is never available and never checks, so the
// "Check for Updates" command does not appear. What the rest of the app reads
// of it stays real: the beta-builds setting, the channel and feed answers, and
// the comparison of dotted versions that the move to Applications uses.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Published.hpp"

namespace tarnwick {

class UserDefaults;

// Whether `a` is a lower version than `b`: the part before the first "-",
// number by number, missing numbers as 0; an unreadable text gives false.
bool isVersionOlder(std::string_view a, std::string_view b);
// The numbers of a dotted version, or nothing when a piece is not a decimal.
std::optional<std::vector<unsigned long long>> versionNumbers(std::string_view text);

// https with a host (scheme compared without case).
bool isUsableFeedAddress(std::string_view text);

struct UpdateFeeds {
    std::string stable;
    std::string beta;
};

class UpdateChannels {
public:
    static constexpr const char* kBetaBuildsKey = "app.tarnwick.updates.betaBuilds";
    UpdateChannels(std::shared_ptr<UserDefaults> defaults, UpdateFeeds feeds);
    std::set<std::string> allowedChannels() const;  // {"beta"} when beta builds are on
    std::optional<std::string> feedAddress() const;

private:
    std::shared_ptr<UserDefaults> defaults_;
    UpdateFeeds feeds_;
};

class TarnUpdater {
public:
    TarnUpdater(std::shared_ptr<UserDefaults> defaults, UpdateFeeds feeds);
    static TarnUpdater& shared();

    bool isAvailable() const { return false; }
    Published<bool> canCheckForUpdates{false};
    void checkForUpdates() {}

    bool betaBuildsEnabled() const;
    // A different value is announced first (willChange), then stored.
    void setBetaBuildsEnabled(bool enabled);
    std::function<void()> willChange;

    const UpdateChannels& channels() const { return channels_; }

private:
    std::shared_ptr<UserDefaults> defaults_;
    UpdateChannels channels_;
};

}  // namespace tarnwick

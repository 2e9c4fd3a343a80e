#pragma once
// Page heights held back while a setup page changes: a hold keeps a window's
// height still for 1.0 s after the newest hold, remembering only the last height
// asked for meanwhile, which it applies when the hold ends. Main queue only.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tarnwick {

class SetupPageHeights : public std::enable_shared_from_this<SetupPageHeights> {
public:
    static constexpr double holdSeconds = 1.0;

    struct Ports {
        // Runs a block on the main queue after some seconds.
        std::function<void(double seconds, std::function<void()> block)> after;
        // Sets a window's content height now.
        std::function<void(const std::string& identifier, double height)> apply;
    };

    static std::shared_ptr<SetupPageHeights> make(Ports ports);

    void hold(const std::string& identifier);
    // Applies at once, or keeps the height for the end of the hold.
    void request(const std::string& identifier, double height);
    // A page ends a hold early: the pending height applies now.
    void endHold(const std::string& identifier);

    bool isHeld(const std::string& identifier) const { return held_.count(identifier) > 0; }

private:
    explicit SetupPageHeights(Ports ports) : ports_(std::move(ports)) {}
    void release(uint64_t generation, const std::string& identifier);

    Ports ports_;
    std::set<std::string> held_;
    std::map<std::string, double> pending_;
    uint64_t generation_ = 0;
};

}  // namespace tarnwick

#pragma once
// A network namespace under /run/netns for one test, named so that no other
// test run on this machine holds the name: neither one running beside this
// one nor one killed earlier that left its names behind for a process that
// got the same process id. Removed when the object goes.

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::testing {

// "<stem>-<process id>-<8 random hex digits>": a name in the machine-wide
// name spaces that test runs share.
std::string uniqueRunName(std::string_view stem);

class NamedNetwork {
public:
    explicit NamedNetwork(std::string_view stem);
    ~NamedNetwork();
    NamedNetwork(const NamedNetwork&) = delete;
    NamedNetwork& operator=(const NamedNetwork&) = delete;

    // Makes the namespace; false when the machine does not let it.
    bool make();
    bool made() const { return made_; }
    const std::string& name() const { return name_; }
    // Runs `ip <arguments>` in the namespace.
    bool ip(const std::string& arguments) const;
    // Runs `step` on the calling thread inside the namespace, then comes
    // back; false when the thread cannot go there.
    bool inside(const std::function<void()>& step) const;

private:
    std::string name_;
    bool made_ = false;
};

}  // namespace tarnwick::testing

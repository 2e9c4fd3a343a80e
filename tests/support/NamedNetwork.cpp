/*
 * Adds and deletes a network namespace with the ip command and lets a thread step into it. ip(),
 * inside() and the destructor depend on made_, so they act only on a namespace this object added.
 */
#include "tests/support/NamedNetwork.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "tests/support/QuietCommand.hpp"

namespace tarnwick::testing {

std::string uniqueRunName(std::string_view stem) {
    static std::random_device device;
    char random[9];
    std::snprintf(random, sizeof random, "%08x", static_cast<unsigned>(device()));
    return std::string(stem) + "-" + std::to_string(::getpid()) + "-" + random;
}

NamedNetwork::NamedNetwork(std::string_view stem) : name_(uniqueRunName(stem)) {}

NamedNetwork::~NamedNetwork() {
    if (made_) runQuietly("ip netns del " + name_);
}

bool NamedNetwork::make() {
    if (!made_) made_ = runQuietly("ip netns add " + name_);
    return made_;
}

bool NamedNetwork::ip(const std::string& arguments) const {
    return made_ && runQuietly("ip -n " + name_ + " " + arguments);
}

// setns moves only the calling thread, so a handle to its own namespace is opened first as the way
// back. The result tells whether both moves worked, not how the step went; if the way in fails,
// the step is not run.
bool NamedNetwork::inside(const std::function<void()>& step) const {
    const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int theirs = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = made_ && own >= 0 && theirs >= 0 && ::setns(theirs, CLONE_NEWNET) == 0;
    if (ok) {
        step();
        ok = ::setns(own, CLONE_NEWNET) == 0;
    }
    if (own >= 0) ::close(own);
    if (theirs >= 0) ::close(theirs);
    return ok;
}

}  // namespace tarnwick::testing

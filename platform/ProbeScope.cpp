#include "platform/ProbeScope.hpp"

namespace tarnwick {

namespace {
thread_local int depth = 0;  // scopes living on this thread
}

ProbeScope::ProbeScope() { ++depth; }
ProbeScope::~ProbeScope() { --depth; }
bool ProbeScope::active() { return depth > 0; }

}  // namespace tarnwick

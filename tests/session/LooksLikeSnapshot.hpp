#pragma once
// A display settings snapshot of a HiDPI mode: the picture is twice the size,
// in each direction, of what the display looks like.

#include <cstdint>

#include "session/DisplaySenderSessionState.hpp"

namespace tarnwick::testing {

inline SessionDisplaySnapshot looksLike(int64_t width, int64_t height) {
    SessionDisplaySnapshot s;
    s.size = SessionDisplaySnapshot::Size{width * 2, height * 2, width, height};
    return s;
}

}  // namespace tarnwick::testing

#include "platform/FreedMemory.hpp"

#include <malloc.h>

namespace tarnwick {

bool mapLargeBlocksOnTheirOwn() {
    // Setting either value turns the allocator's own raising of both off.
    const bool mapped = ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(ownPagesFromBytes)) == 1;
    const bool trimmed = ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * ownPagesFromBytes)) == 1;
    return mapped && trimmed;
}

}  // namespace tarnwick

#pragma once
// Frame-sized memory goes back to the system as soon as it is freed. A
// session's pictures and the encoder's reference pictures (megabytes each)
// are made and freed on the session's own threads. Left to itself, the C
// library's allocator keeps them: once a block that large has been freed, it
// serves the next ones from the heap of the thread that asks (it raises the
// size from which a block gets pages of its own to the size of the block
// freed), and a thread's heap gives its free top back only past twice that
// size, never on a trim. Every reconnect then left a frame or two resident in
// the heaps of threads that had ended, and more heaps kept more of them. With
// that size fixed, such blocks are mapped on their own and unmapped when
// freed, whichever thread frees them.

#include <cstddef>

namespace tarnwick {

// Blocks of this size or more are mapped on their own: every picture of a
// display of 1280 × 800 or more, and the encoder's reference pictures. The
// blocks that come and go every frame (a frame's packet and its sealed
// copies) stay in the heap, where their pages are reused frame after frame:
// mapped afresh, each would cost a page fault per 4 kB every frame, and they
// pass this size only where a whole picture's change does not compress. A
// thread's heap gives back a free top past twice it.
inline constexpr size_t ownPagesFromBytes = 4'000'000;

// Sets the allocator so. Call once at the start, before other threads run.
// False where the allocator is not the C library's: a sanitizer build's
// replaces it (and gives large blocks back by itself, after its quarantine).
bool mapLargeBlocksOnTheirOwn();

}  // namespace tarnwick

#pragma once
// Writes the peer's picture to a PNG file so a person can look at what the
// peer received. The file is replaced atomically (written beside it under a
// temporary name, then renamed), so a viewer never reads half a file. Before
// the first tile packet the file holds a small grey placeholder.

#include <filesystem>
#include <string>

#include "tests/peer/PeerPicture.hpp"

namespace tarnwick::peer {

// The placeholder's size while no picture has arrived.
constexpr int kPlaceholderWidth = 320;
constexpr int kPlaceholderHeight = 180;

// Writes `frame` (or the placeholder when it is empty) to `path`; empty on
// success, else why it failed. Nothing is left at `path` by a failed write.
std::string writePicturePng(const PeerPicture::Frame& frame, const std::filesystem::path& path);

}  // namespace tarnwick::peer

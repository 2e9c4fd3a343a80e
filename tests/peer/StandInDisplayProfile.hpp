#pragma once
// The display profile the stand-in receiver (tarnwick-peer) answers a hello
// with: a whole receiver profile, as a receiver sends it, with its name, a
// panel of the given size at 60 Hz, lossless tiles offered and the pairing
// level it speaks. A sender reads it as it reads a real receiver's.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick::peer {

struct StandInDisplay {
    std::string name = "Tarnwick peer";
    int64_t width = 1920;
    int64_t height = 1080;
    // The pairing level offered ("pairing"); 0 leaves the key out.
    int pairingLevel = 2;
    // What the receiver offers beyond plain lossless tiles: it draws the
    // pointer itself ("cursorImage"), takes scroll copies ("tileCopy" 1 or 2),
    // deep-colour tiles ("tileDeep") and band packets ("tileProtocol" 2).
    bool cursorOverlay = false;
    // The cursor lane's version it reads ("cursorUDP", 0 leaves it out) and
    // whether it takes the version-3 datagrams ("cursorV3").
    int cursorLane = 0;
    bool cursorV3 = false;
    int tileCopy = 0;
    bool deepTiles = false;
    bool bands = false;
    // The trackpad-follows version offered ("pointerHome"); 0 leaves it out.
    int64_t pointerHome = 0;
    // The iMac's system version in its capability record ("capability.os");
    // none leaves the record out.
    std::optional<std::string> os = std::nullopt;
    // The pair probe's version offered ("pairProbe"); 0 leaves it out.
    int64_t pairProbe = 0;
    // The name its owner gave the iMac ("computerName"); none leaves it out.
    std::optional<std::string> computerName = std::nullopt;
    // Whether it evens the panel's edges on request ("supportsPinkEdges").
    bool evenEdges = false;
};

Bytes standInDisplayProfile(const StandInDisplay& display);

// "WIDTHxHEIGHT" with both between 640 and 8192; false leaves the display as it was.
bool parseDisplaySize(const std::string& text, StandInDisplay& display);

}  // namespace tarnwick::peer

#pragma once
// The command line of tarnwick-peer: its options as a table, --help and
// --version, and an error naming the option for anything it does not take.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"

namespace tarnwick::peer {

struct PeerCommandLine {
    ReceiverPeerConfig config;
    StandInDisplay display;
    std::filesystem::path picturePath;
};

std::string peerUsage();

// `arguments` includes the program path. Either the settled command line, or
// the exit status when it ends here (help and version 0 on `out`, an error 2
// on `err`).
struct PeerCommandLineResult {
    std::optional<PeerCommandLine> run;
    int status = 0;
};
PeerCommandLineResult parsePeerCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                           std::ostream& err);

}  // namespace tarnwick::peer

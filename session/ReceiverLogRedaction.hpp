#pragma once
// What is taken out of the receiver app's own log before it joins a logs
// bundle or a problem report: the user's name in home-folder paths (however
// many slashes separate the parts), e-mail addresses, long runs of hex digits
// with or without "0x" (keys, tokens, serial-like IDs), colon-separated
// fingerprints and base64 tokens. A linear scan: the log comes from the iMac
// and may be large.

#include <string>
#include <string_view>

namespace tarnwick {

std::string redactedReceiverLog(std::string_view text);

}  // namespace tarnwick

#pragma once
// What is taken out of the receiver app's own log before it joins a logs
// bundle or a problem report: the user's name in home-folder paths, e-mail
// addresses, and long runs of hex digits (keys, tokens, serial-like IDs).
// A linear scan: the log comes from the iMac and may be large.

#include <string>
#include <string_view>

namespace tarnwick {

std::string redactedReceiverLog(std::string_view text);

}  // namespace tarnwick

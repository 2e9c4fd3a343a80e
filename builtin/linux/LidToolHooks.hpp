#pragma once
// The lid watch's hooks on Linux: the tool "tarnwick-lidwatch" beside the
// app's own executable (the build tree) or, for an installed app, in
// "libexec/tarnwick" of its prefix (never looked up on PATH), the heartbeat
// "lid-hold" in the data folder, the tool's log "lid-watch.log" in the log
// folder, and a timer on the main queue.

#include <filesystem>
#include <memory>
#include <optional>

#include "builtin/LidClamshellWatch.hpp"

namespace tarnwick {

class DispatchQueue;

struct LidToolPaths {
    std::optional<std::filesystem::path> tool;  // none: the tool is unavailable
    std::filesystem::path heartbeat;
    std::filesystem::path log;
    static LidToolPaths standard();
};

// Where the tool of the app at `executable` is: beside it, else in
// "../libexec/tarnwick"; none when neither is an executable file.
std::optional<std::filesystem::path> lidToolBeside(const std::filesystem::path& executable);

LidClamshellWatch::Hooks lidToolHooks(const LidToolPaths& paths, std::function<bool()> enabled,
                                      std::shared_ptr<DispatchQueue> mainQueue,
                                      std::function<void(const std::string&)> log);

}  // namespace tarnwick

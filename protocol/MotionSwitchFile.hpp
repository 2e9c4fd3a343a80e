#pragma once
// The motion-video switch file "Library/Logs/Tarnwick.motionvideo" in the home
// folder: a developer file of words ("capturelog", "exactmotion", ...) that the
// pipeline, the encoder and the capture consult. One cached reader for the
// whole process, safe from any thread: the file is read at most once a second
// of uptime, and again at once when the uptime went back.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The file's text at uptime `now` (seconds); none while it is missing or
// unreadable.
std::optional<std::string> motionFlagFileContents(double now);

// Whether the file's text, lower-cased, contains `word` (given in lower case).
bool motionFlagFileHas(std::string_view word, double now);

}  // namespace tarnwick

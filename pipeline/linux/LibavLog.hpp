#pragma once
// FFmpeg's own log lines join the app's log under "ffmpeg" instead of going
// straight to standard error. Its errors stay errors, except inside a probe
// (platform/ProbeScope): while a probe asks whether a hardware device or
// encoder opens (CUDA, VDPAU, VA-API on a machine without them), a failure is
// an answer, and its lines are kept at debug level. The error the person must
// see, that no encoder opens at all, is said by the caller.

namespace tarnwick {

// Installs the routing for the whole process (once; later calls do nothing).
void routeLibavLogToAppLog();

}  // namespace tarnwick

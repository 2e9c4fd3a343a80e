#pragma once
// The entry point of the camera extension library, with C linkage. A host
// calls it once: it serves "iMac Camera" at `socketPath` (its folder is made
// owner-only) and lets only a peer whose executable is `appExecutable` feed
// the sink. It returns only when serving could not start (1, 2) or ends (0).

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*TarnCameraExtensionMainFunction)(const char* socketPath, const char* appExecutable);
int TarnCameraExtensionMain(const char* socketPath, const char* appExecutable);

#ifdef __cplusplus
}
#endif

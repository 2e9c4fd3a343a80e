#pragma once
// The iMac's camera as it reports it (the cameraState message), shared by the
// session that stores it and the camera bridge that reads it.

namespace tarnwick {

enum class IMacCameraState { allowed, notAsked, refused, noCamera };

}  // namespace tarnwick

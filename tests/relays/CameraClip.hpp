#pragma once
// Camera clips made by ffmpeg at test time, ffmpeg's own NV12 decode of them,
// and their pictures as cameraFrame payloads.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick::testing {

Bytes readFileBytes(const std::filesystem::path& file);
// An H.264 clip of `frames` pictures of `size` ("1280x720"), no B-frames, a
// key frame every 5 pictures and an access unit delimiter before each.
bool makeCameraClip(const std::filesystem::path& out, const std::string& size, int frames);
// ffmpeg's decode of the clip as NV12 pictures, one after the other.
bool decodeToNV12(const std::filesystem::path& clip, const std::filesystem::path& out);
// The same in one of ffmpeg's raw pixel formats ("yuv420p", "yuyv422").
bool decodeToRawVideo(const std::filesystem::path& clip, const std::filesystem::path& out,
                      const std::string& pixelFormat);
// The clip's pictures (each begins at a delimiter), units with 4-byte start codes.
std::vector<Bytes> cameraAccessUnits(const Bytes& clip);
// The cameraFrame payload of one picture: version 1, or version 2 with a time stamp.
Bytes cameraFramePayload(const Bytes& picture, int version);

}  // namespace tarnwick::testing

/*
 * Runs ffmpeg through the shell to make and decode clips, and cuts a clip's bytes into payloads
 * for the camera decoder. makeCameraClip asks for delimiters because cameraAccessUnits splits on
 * them, and cameraFramePayload then wraps one such group. The ffmpeg helpers report success by the
 * command's exit status.
 */
#include "tests/relays/CameraClip.hpp"

#include <cstdlib>
#include <fstream>

#include "relays/H264Units.hpp"

namespace tarnwick::testing {

Bytes readFileBytes(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A missing file reads as empty, so callers notice it by checking sizes or counts.
    if (error) return {};
    Bytes bytes(size);
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    return bytes;
}

bool makeCameraClip(const std::filesystem::path& out, const std::string& size, int frames) {
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=30 -frames:v " + std::to_string(frames) +
                                " -pix_fmt yuv420p -c:v libx264 -bf 0 -g 5 -x264-params aud=1 -f h264 '" +
                                out.string() + "'";
    return std::system(command.c_str()) == 0;
}

bool decodeToNV12(const std::filesystem::path& clip, const std::filesystem::path& out) {
    return decodeToRawVideo(clip, out, "nv12");
}

bool decodeToRawVideo(const std::filesystem::path& clip, const std::filesystem::path& out,
                      const std::string& pixelFormat) {
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -i '" + clip.string() + "' -pix_fmt " +
                                pixelFormat + " -f rawvideo '" + out.string() + "'";
    return std::system(command.c_str()) == 0;
}

std::vector<Bytes> cameraAccessUnits(const Bytes& clip) {
    std::vector<Bytes> units;
    for (ByteView unit : splitNALUnits(clip)) {
        // Type 9 is the delimiter. Units before the first one still get a group, since back()
        // needs one to exist.
        if (nalUnitType(unit) == 9 || units.empty()) units.emplace_back();
        units.back().insert(units.back().end(), {0, 0, 0, 1});
        units.back().insert(units.back().end(), unit.begin(), unit.end());
    }
    return units;
}

Bytes cameraFramePayload(const Bytes& picture, int version) {
    Bytes out{uint8_t(version)};
    // Version 2 has eight bytes between the version byte and the picture.
    if (version == 2) out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0x12, 0x34});
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

}  // namespace tarnwick::testing

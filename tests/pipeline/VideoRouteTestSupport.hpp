#pragma once
// Shared helpers of the whole-frame route tests: small moving BGRA pictures,
// readers of the route payloads that follow the wire rules on their own, and
// a runner for the FFmpeg command-line tools.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/BgraPicture.hpp"
#include "pipeline/VideoEncoder.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick::testing {

// A BGRA picture made of 2 x 2 blocks of one colour each (so 4:2:0 loses
// nothing but rounding); `frame` moves the pattern.
struct BgraImage {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t bytesPerRow = 0;
    Bytes pixels;
    BgraPicture view() const { return {pixels.data(), width, height, bytesPerRow}; }
};
BgraImage makeBlockPicture(uint32_t width, uint32_t height, int frame, size_t rowPadding = 0);

// The paramSets payload read by its own rules; nothing when it breaks them.
struct ParamSetsReading {
    uint8_t codec = 0;
    std::vector<Bytes> sets;
};
std::optional<ParamSetsReading> readParamSetsPayload(ByteView payload);

// The units of length-prefixed data; nothing when a length runs past the end.
std::optional<std::vector<Bytes>> readLengthPrefixedUnits(ByteView data);

// A unit in byte-stream form: 00 00 00 01, then the unit.
void appendAnnexBUnit(Bytes& stream, ByteView unit);

// The NAL unit type of a unit of the codec.
int nalUnitType(VideoCodec codec, ByteView unit);

void writeFile(const std::filesystem::path& file, ByteView bytes);
Bytes readBinaryFile(const std::filesystem::path& file);

// Runs a shell command line; its standard output and exit status.
struct ProgramResult {
    int status = -1;
    std::string output;
};
ProgramResult runCommand(const std::string& commandLine);

// BT.709 video-range luma, Cb and Cr of one BGRA colour, rounded.
struct YCbCr {
    int y, cb, cr;
};
YCbCr bt709VideoRange(uint8_t b, uint8_t g, uint8_t r);

}  // namespace tarnwick::testing

/*
 * Supplies the route tests with input and with independent ways to check the output. Pictures are
 * computed from a formula, so a test can rebuild the expected pixels at any time. The payload
 * readers walk the bytes with their own bounds checks instead of calling the code under test, and
 * their units can be joined into a byte stream, written to a file and handed to a command-line
 * tool.
 */
#include "tests/pipeline/VideoRouteTestSupport.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "protocol/MonitorPacket.hpp"

namespace tarnwick::testing {

BgraImage makeBlockPicture(uint32_t width, uint32_t height, int frame, size_t rowPadding) {
    BgraImage image;
    image.width = width;
    image.height = height;
    image.bytesPerRow = size_t(width) * 4 + rowPadding;
    image.pixels.assign(image.bytesPerRow * height, 0xEE);  // padding bytes are never read as pixels
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = image.pixels.data() + y * image.bytesPerRow;
        for (uint32_t x = 0; x < width; ++x) {
            // Halving x and y gives the 2 x 2 blocks. Each frame moves the pattern 3 blocks, so x
            // = 0 in frame 1 has the colour that x = 6 had in frame 0.
            const uint32_t bx = x / 2 + uint32_t(frame) * 3, by = y / 2;
            row[x * 4 + 0] = uint8_t((bx * 7 + by * 3) & 0xFF);
            row[x * 4 + 1] = uint8_t((bx * 2 + by * 5 + 40) & 0xFF);
            row[x * 4 + 2] = uint8_t(((bx ^ by) * 4) & 0xFF);
            row[x * 4 + 3] = 0xFF;
        }
    }
    return image;
}

std::optional<ParamSetsReading> readParamSetsPayload(ByteView payload) {
    // Both header bytes must be there, and a count of zero breaks the rules.
    if (payload.size() < 2 || payload[1] == 0) return std::nullopt;
    ParamSetsReading reading;
    reading.codec = payload[0];
    size_t at = 2;
    for (int i = 0; i < payload[1]; ++i) {
        if (payload.size() - at < 4) return std::nullopt;
        const uint32_t length = readBigEndianUInt32(payload, at);
        at += 4;
        // Compares with the bytes left instead of adding length to at. Since at never passes the
        // size, the subtraction can't wrap, whatever length the payload claims.
        if (payload.size() - at < length) return std::nullopt;
        reading.sets.emplace_back(payload.begin() + long(at), payload.begin() + long(at + length));
        at += length;
    }
    // Bytes left over after the last counted set make the whole payload invalid.
    if (at != payload.size()) return std::nullopt;
    return reading;
}

std::optional<std::vector<Bytes>> readLengthPrefixedUnits(ByteView data) {
    std::vector<Bytes> units;
    size_t at = 0;
    // Empty data gives an empty list, not a failure. {0, 0, 0, 2, 0x26, 1} gives one unit of two
    // bytes, and a length of 0 gives an empty unit.
    while (at < data.size()) {
        if (data.size() - at < 4) return std::nullopt;
        const uint32_t length = readBigEndianUInt32(data, at);
        at += 4;
        if (data.size() - at < length) return std::nullopt;
        units.emplace_back(data.begin() + long(at), data.begin() + long(at + length));
        at += length;
    }
    return units;
}

void appendAnnexBUnit(Bytes& stream, ByteView unit) {
    const uint8_t startCode[] = {0, 0, 0, 1};
    stream.insert(stream.end(), std::begin(startCode), std::end(startCode));
    stream.insert(stream.end(), unit.begin(), unit.end());
}

int nalUnitType(VideoCodec codec, ByteView unit) {
    if (unit.empty()) return -1;
    // H.264 keeps the type in the low five bits of the first byte (0x67 gives 7), HEVC in the six
    // bits below the top one (0x40 gives 32).
    return codec == VideoCodec::h264 ? unit[0] & 0x1F : (unit[0] >> 1) & 0x3F;
}

void writeFile(const std::filesystem::path& file, ByteView bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes readBinaryFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ProgramResult runCommand(const std::string& commandLine) {
    ProgramResult result;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    // The status is still -1 here, so a failed start can't pass for exit code 0.
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    // Closed only after the output is read to its end, so the command isn't cut off while writing.
    // pclose waits for it and returns a wait status, which must be unpacked; an end by signal
    // becomes -1.
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

YCbCr bt709VideoRange(uint8_t b, uint8_t g, uint8_t r) {
    const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    const double y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which bring Cb and Cr into -0.5 to
    // 0.5. White gives 235, 128, 128; pure blue gives 32, 240, 118.
    const double cb = (B - y) / 1.8556, cr = (R - y) / 1.5748;
    return {int(std::lround(16 + 219 * y)), int(std::lround(128 + 224 * cb)), int(std::lround(128 + 224 * cr))};
}

}  // namespace tarnwick::testing

// libx265 keeps some of the buffers it allocates when an encoder opens after
// the encoder is closed (inside x265 itself, below x265_encoder_open); the
// leak checker of sanitizer builds is told to look past that library only.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this function by its C name and reads one rule per line, matched against
    // the stack of the allocation.
    return "leak:libx265.so\n";
}

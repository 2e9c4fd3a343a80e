// The layouts "iMac Camera" offers its PipeWire readers, made from the NV12
// pictures the app feeds: a small picture whose every byte tells where it
// came from, laid out in each format, and the sizes a conversion refuses.
#include <gtest/gtest.h>

#include <vector>

#include "camera-extension/CameraPixelFormat.hpp"

using namespace tarnwick;

namespace {

using Bytes = std::vector<uint8_t>;

// 4 x 4 NV12: luma 0x00..0x0F row by row, then two chroma rows of (Cb, Cr)
// pairs: row 0 = A0 B0 A1 B1, row 1 = A2 B2 A3 B3.
Bytes nv12() {
    Bytes picture;
    for (uint8_t y = 0; y < 16; ++y) picture.push_back(y);
    for (uint8_t byte : {0xA0, 0xB0, 0xA1, 0xB1, 0xA2, 0xB2, 0xA3, 0xB3}) picture.push_back(byte);
    return picture;
}

struct Layout {
    CameraPixelFormat format;
    uint32_t stride;
    Bytes expected;
};

TEST(CameraPixelFormat, EachLayoutPlacesEverySampleWhereItsReaderLooks) {
    const Bytes luma{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Bytes i420 = luma;
    i420.insert(i420.end(), {0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3});
    // Each chroma row serves two luma rows.
    const Bytes yuy2{0,  0xA0, 1,  0xB0, 2,  0xA1, 3,  0xB1, 4,  0xA0, 5,  0xB0, 6,  0xA1, 7,  0xB1,
                     8,  0xA2, 9,  0xB2, 10, 0xA3, 11, 0xB3, 12, 0xA2, 13, 0xB2, 14, 0xA3, 15, 0xB3};
    const Layout layouts[] = {
        {CameraPixelFormat::nv12, 4, nv12()},
        {CameraPixelFormat::i420, 4, i420},
        {CameraPixelFormat::yuy2, 8, yuy2},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(std::string(toString(layout.format)));
        ASSERT_EQ(cameraPictureBytes(layout.format, 4, 4), layout.expected.size());
        EXPECT_EQ(cameraPictureStride(layout.format, 4), layout.stride);
        Bytes out(layout.expected.size(), 0xEE);
        ASSERT_TRUE(convertCameraPicture(nv12(), 4, 4, layout.format, out));
        EXPECT_EQ(out, layout.expected);
    }
}

TEST(CameraPixelFormat, ACameraPictureFillsItsReadersBufferExactly) {
    EXPECT_EQ(cameraPictureBytes(CameraPixelFormat::nv12, 1280, 720), 1382400u);
    EXPECT_EQ(cameraPictureBytes(CameraPixelFormat::i420, 1280, 720), 1382400u);
    EXPECT_EQ(cameraPictureBytes(CameraPixelFormat::yuy2, 1280, 720), 1843200u);
    EXPECT_EQ(cameraPictureStride(CameraPixelFormat::yuy2, 1280), 2560u);
}

TEST(CameraPixelFormat, AConversionOfTheWrongSizeWritesNothing) {
    struct Case {
        const char* what;
        uint32_t width, height;
        std::size_t in, out;
    };
    const Case cases[] = {
        {"an odd width", 3, 4, 18, 18},
        {"an odd height", 4, 3, 18, 18},
        {"no pixels", 0, 0, 0, 0},
        {"a picture short of its size", 4, 4, 23, 24},
        {"a buffer short of the picture", 4, 4, 24, 23},
        {"a buffer longer than the picture", 4, 4, 24, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes in(c.in, 0x10);
        Bytes out(c.out, 0xEE);
        EXPECT_FALSE(convertCameraPicture(in, c.width, c.height, CameraPixelFormat::i420, out));
        EXPECT_EQ(out, Bytes(c.out, 0xEE));
    }
}

}  // namespace

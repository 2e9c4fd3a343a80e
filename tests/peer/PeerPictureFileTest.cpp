// The peer's picture file: what lands in the PNG is the picture received,
// the placeholder before it, and a failed write leaves nothing behind.

#include <gtest/gtest.h>

#include <QImage>

#include "tests/peer/PeerPictureFile.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::peer {
namespace {

// An unreadable file gives a null image of size 0 × 0, so the size checks in the tests also prove
// that the file decodes.
QImage load(const std::filesystem::path& path) { return QImage(QString::fromStdString(path.string()), "PNG"); }

TEST(PeerPictureFile, WritesThePictureAndReplacesItOnTheNextWrite) {
    testing::TempDir folder;
    const auto path = folder / "picture.png";
    // Six different colours make a swapped row, column or channel show up. Their top byte is 0xFF
    // because pixel() reports an opaque image that way; another value there would not compare
    // equal.
    PeerPicture::Frame frame{3, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF102030u, 0xFFFFFFFFu, 0xFF000000u}};
    ASSERT_EQ(writePicturePng(frame, path), "");
    QImage image = load(path);
    ASSERT_EQ(image.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image.pixel(x, y), frame.pixels[size_t(y * 3 + x)]) << x << "," << y;

    // The second picture is smaller than the first, so a file still holding the old one fails the
    // size check.
    frame = {1, 1, {0xFF123456u}};
    ASSERT_EQ(writePicturePng(frame, path), "");
    image = load(path);
    ASSERT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(image.pixel(0, 0), 0xFF123456u);
    EXPECT_FALSE(std::filesystem::exists(folder / "picture.png.partial"));
}

TEST(PeerPictureFile, PlaceholderBeforeAnyPictureOrForAnIncompleteOne) {
    testing::TempDir folder;
    // The first case has no size at all; the second claims 4 × 4 but carries one pixel of the
    // sixteen. Both must fall back to the placeholder.
    const PeerPicture::Frame cases[] = {{}, {4, 4, {0xFF000000u}}};
    for (const auto& frame : cases) {
        const auto path = folder / "picture.png";
        ASSERT_EQ(writePicturePng(frame, path), "");
        EXPECT_EQ(load(path).size(), QSize(kPlaceholderWidth, kPlaceholderHeight)) << frame.width;
    }
}

TEST(PeerPictureFile, AFailedWriteLeavesNothing) {
    testing::TempDir folder;
    // The parent folder does not exist and the writer does not create it, so saving the staging
    // file already fails and the rename is not reached.
    const auto path = folder / "missing" / "picture.png";
    EXPECT_NE(writePicturePng(PeerPicture::Frame{1, 1, {0xFF000000u}}, path), "");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

}  // namespace
}  // namespace tarnwick::peer

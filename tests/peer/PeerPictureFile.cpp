/*
 * Turns a frame into an image and puts it on disk in two steps: save under a staging name, then
 * rename over the target. An earlier file at the target stays untouched until the rename.
 */
#include "tests/peer/PeerPictureFile.hpp"

#include <QImage>
#include <system_error>

namespace tarnwick::peer {

namespace {

QImage imageOf(const PeerPicture::Frame& frame) {
    // QImage reads width × height pixels straight from the vector, so a shorter vector would be
    // read past its end. A 4 × 4 frame holding one pixel therefore gets the placeholder.
    const bool complete = frame.width > 0 && frame.height > 0 &&
                          frame.pixels.size() == size_t(frame.width) * size_t(frame.height);
    if (!complete) {
        QImage placeholder(kPlaceholderWidth, kPlaceholderHeight, QImage::Format_RGB32);
        placeholder.fill(QColor(0x40, 0x40, 0x40));
        return placeholder;
    }
    // QImage borrows the pixels; copy() detaches before the frame goes away.
    const QImage view(reinterpret_cast<const uchar*>(frame.pixels.data()), frame.width, frame.height,
                      qsizetype(frame.width) * 4, QImage::Format_RGB32);
    return view.copy();
}

}  // namespace

std::string writePicturePng(const PeerPicture::Frame& frame, const std::filesystem::path& path) {
    auto staging = path;
    // += extends the file name without adding a separator: picture.png becomes picture.png.partial
    // in the same folder, which keeps the rename within one file system.
    staging += ".partial";
    const QImage image = imageOf(frame);
    // The format is named because the .partial suffix does not tell QImage which one to write.
    if (!image.save(QString::fromStdString(staging.string()), "PNG")) {
        std::error_code ignored;
        std::filesystem::remove(staging, ignored);
        return "cannot write " + staging.string();
    }
    std::error_code error;
    std::filesystem::rename(staging, path, error);
    if (error) {
        // The error_code overload keeps a failed cleanup from throwing. It overwrites `error`,
        // which is no longer needed.
        std::filesystem::remove(staging, error);
        return "cannot replace " + path.string();
    }
    return {};
}

}  // namespace tarnwick::peer

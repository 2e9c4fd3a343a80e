#pragma once
// What every camera device client promises its callers (the sink feeder):
// the "iMac Camera" device with its two named streams, the watching property
// on the sink stream only, absent answers for objects that are not there, and
// the sink stream's buffer queue, start and stop. The caller of the check may
// feed the sink.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "relays/CameraHardware.hpp"
#include "relays/CameraSinkFeeder.hpp"

namespace tarnwick::relaystest {

inline void checkCameraHardwareContract(CameraHardware& hardware) {
    uint32_t device = 0, source = 0, sink = 0;
    for (uint32_t candidate : hardware.devices()) {
        if (hardware.deviceUID(candidate) != std::optional<std::string>(kCameraDeviceUID)) continue;
        device = candidate;
        for (uint32_t stream : hardware.streams(candidate)) {
            const auto name = hardware.streamName(stream);
            if (name == std::optional<std::string>("iMac Camera")) source = stream;
            if (name == std::optional<std::string>(kCameraSinkStreamName)) sink = stream;
        }
    }
    ASSERT_NE(device, 0u) << "the iMac Camera device";
    ASSERT_NE(source, 0u) << "its source stream";
    ASSERT_NE(sink, 0u) << "its sink stream";
    EXPECT_EQ(hardware.watching(sink), std::optional<std::string>("0")) << "nobody watches yet";
    EXPECT_EQ(hardware.watching(source), std::nullopt) << "the source stream has no watching property";

    const uint32_t missing = sink + 1000;
    EXPECT_EQ(hardware.deviceUID(missing), std::nullopt);
    EXPECT_TRUE(hardware.streams(missing).empty());
    EXPECT_EQ(hardware.streamName(missing), std::nullopt);
    std::shared_ptr<CameraBufferQueue> queue;
    EXPECT_NE(hardware.copyBufferQueue(missing, queue), 0);

    ASSERT_EQ(hardware.copyBufferQueue(sink, queue), 0);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(hardware.startStream(device, sink), 0);
    auto picture = std::make_shared<CameraPicture>();
    picture->width = kCameraWidth;
    picture->height = kCameraHeight;
    picture->planes.assign(CameraPicture::byteCount(kCameraWidth, kCameraHeight), 0x10);
    EXPECT_EQ(queue->enqueue(picture, 1), 0) << "an empty sink takes a picture";
    EXPECT_EQ(hardware.stopStream(device, sink), 0);
}

}  // namespace tarnwick::relaystest

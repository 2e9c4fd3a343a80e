#pragma once
// One sound output of this machine as the audio statistics name it: the
// sound server's id for it, the name the person sees and its unique
// identifier (on Linux the sink's index, description and name).

#include <cstdint>
#include <string>

namespace tarnwick {

struct AudioOutputDevice {
    uint32_t id = 0;
    std::string name;
    std::string uid;

    bool operator==(const AudioOutputDevice&) const = default;
    // `name="…" uid="…" imac=0|1`: the texts quoted and escaped, imac 1 for the driver's iMac output.
    std::string logDescription() const;
};

}  // namespace tarnwick

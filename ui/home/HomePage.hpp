#pragma once
// The pages of one iMac in the home window, in the order they are listed,
// named by their raw values ("display", "sound", …), which also name their
// title keys ("sender.v4.tab." + raw value).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

enum class HomePage : uint8_t { display, sound, keyboard, camera, drive, connection };

inline constexpr std::array<HomePage, 6> kHomePages{HomePage::display, HomePage::sound,  HomePage::keyboard,
                                                    HomePage::camera,  HomePage::drive,  HomePage::connection};

std::string_view rawValue(HomePage page);
std::optional<HomePage> homePageFromRaw(std::string_view raw);
// "sender.v4.tab." followed by the raw value.
std::string titleKey(HomePage page);

}  // namespace tarnwick

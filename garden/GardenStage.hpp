#pragma once
// The garden's seven stages along the growth scale, and the weather the garden
// scene shows.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick {

enum class GardenStage : int { seed = 0, wick, seedling, sapling, youngTree, matureTree, oldGrowth };

inline constexpr GardenStage kAllGardenStages[] = {GardenStage::seed,      GardenStage::wick,
                                                   GardenStage::seedling,  GardenStage::sapling,
                                                   GardenStage::youngTree, GardenStage::matureTree,
                                                   GardenStage::oldGrowth};

// 0...6, else nothing.
std::optional<GardenStage> gardenStageFromRaw(int raw);
// The word appended to a key prefix such as "sender.garden.stage.".
std::string_view localizationWord(GardenStage stage);
// The floor of min(growth, 6) for growth at or above 0; seed below 0 and for NaN.
GardenStage gardenStageForGrowth(double growth);

// The garden scene's weather; thirsty is a clear sky over a wilting plant.
enum class GardenWeatherKind : uint8_t { clear = 0, rain, snow, thirsty, frost };

struct GardenSceneState {
    GardenStage stage = GardenStage::seed;
    GardenWeatherKind kind = GardenWeatherKind::clear;
    bool operator==(const GardenSceneState&) const = default;
};

}  // namespace tarnwick

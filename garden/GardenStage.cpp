/*
 * Maps raw numbers and growth to stages, whose values run without gaps from 0 to 6.
 */
#include "garden/GardenStage.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {

std::optional<GardenStage> gardenStageFromRaw(int raw) {
    if (raw < 0 || raw > 6) return std::nullopt;
    return static_cast<GardenStage>(raw);
}

std::string_view localizationWord(GardenStage stage) {
    switch (stage) {
        case GardenStage::seed: return "seed";
        case GardenStage::wick: return "wick";
        case GardenStage::seedling: return "seedling";
        case GardenStage::sapling: return "sapling";
        case GardenStage::youngTree: return "young_tree";
        case GardenStage::matureTree: return "mature_tree";
        case GardenStage::oldGrowth: return "old_growth";
    }
    return "seed";
}

GardenStage gardenStageForGrowth(double growth) {
    // NaN must leave here: std::min would pass it on, and converting it to int is undefined.
    if (std::isnan(growth) || growth < 0) return GardenStage::seed;
    // Capping first sends 7 or infinity to oldGrowth, while 3.7 floors to sapling.
    return static_cast<GardenStage>(static_cast<int>(std::floor(std::min(growth, 6.0))));
}

}  // namespace tarnwick

/*
 * Fills the garden part of the about sources from the app's seams, which the two streaming
 * closures keep by reference, so the seams must outlive the content.
 */
#include "app/qt/AboutGardenWiring.hpp"

#include "app/TarnApp.hpp"
#include "garden/WickGarden.hpp"
#include "platform/Random.hpp"

namespace tarnwick {

void wireAboutGarden(AboutContent::Sources& sources, ServiceSeams& seams) {
    sources.garden = seams.garden.lock();
    sources.gardenSeeds = randomUInt64;
    // Called here once, so one seed is kept for the sim, while `gardenSeeds` passes the source
    // itself on.
    sources.gardenSimSeed = randomUInt64();
    sources.streaming = [&seams] { return !seams.streamedDisplays.get().empty(); };
    sources.watchStreaming = [&seams](std::function<void()> changed) {
        return seams.streamedDisplays.subscribe([changed](const std::set<uint32_t>&) { changed(); });
    };
}

}  // namespace tarnwick

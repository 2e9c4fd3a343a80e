/*
 * Connects one garden to the session host and to the stage word the seams publish. wireGarden
 * installs the feed, publishes the first word, then subscribes to progress so that later growth
 * updates it. The returned handle keeps both the garden and the subscription alive.
 */
#include "app/GardenWiring.hpp"

#include "app/TarnApp.hpp"
#include "garden/TarnGarden.hpp"
#include "garden/WickGarden.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

// The garden and the watch that keeps the seams' stage word current.
struct AppGarden {
    std::shared_ptr<WickGarden> garden;
    // Declared after the garden, so it is destroyed first.
    Subscription stageWatch;
};

}  // namespace

void wireGardenFeed(DisplaySenderSessionHost& host, const GardenFeed& feed) {
    auto& port = host.neighbours.garden;
    port.reading = feed.reading;
    port.sessionStarted = feed.sessionStarted;
    port.sessionTicked = feed.sessionTicked;
    port.sessionEnded = feed.sessionEnded;
}

std::string gardenStageWord(const WickGarden& garden) {
    const WickProgress& growth = garden.growth();
    // Growth is kept in seconds and the stage wants hours: 5400 of sunlight becomes 1.5. Dividing
    // by 3600.0 keeps the fraction.
    return std::string(localizationWord(
        TarnGarden::storyStage(growth.sunlight / 3600.0, growth.moonlight / 3600.0, garden.treeGrowth())));
}

std::shared_ptr<void> wireGarden(DisplaySenderSessionHost& host, ServiceSeams& seams,
                                 std::shared_ptr<WickGarden> garden, GardenTime time) {
    auto held = std::make_shared<AppGarden>();
    held->garden = std::move(garden);
    wireGardenFeed(host, makeGardenFeed(held->garden, std::move(time)));
    seams.gardenStageWord.set(gardenStageWord(*held->garden));
    seams.garden = held->garden;
    // A credit grows `growth` and the tree before it publishes the progress.
    std::weak_ptr<WickGarden> weak = held->garden;
    // The garden's own progress holds this closure, so a strong pointer in it would make the
    // garden keep itself alive.
    held->stageWatch = held->garden->progress.subscribe([weak, &seams](const WickProgress&) {
        auto g = weak.lock();
        if (!g) return;
        const std::string word = gardenStageWord(*g);
        // Progress is published far more often than the stage changes; comparing first spares the
        // word's subscribers repeats.
        if (word != seams.gardenStageWord.get()) seams.gardenStageWord.set(word);
    });
    return held;
}

std::shared_ptr<void> wireAppGarden(DisplaySenderSessionHost& host, ServiceSeams& seams) {
    return wireGarden(host, seams, WickGarden::makeAppGarden(), GardenTime::system());
}

}  // namespace tarnwick

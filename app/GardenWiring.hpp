#pragma once
// The app's garden: one WickGarden for the process, its feed to every session
// (the figures the hello and the heartbeat carry, and the streamed seconds
// credited from the first encoded frame to the end), and the stage the about
// window names. Main queue only.

#include <memory>
#include <string>

namespace tarnwick {

struct DisplaySenderSessionHost;
struct GardenFeed;
struct GardenTime;
struct ServiceSeams;
class WickGarden;

// Hands the feed to the session host's garden port.
void wireGardenFeed(DisplaySenderSessionHost& host, const GardenFeed& feed);

// The word of the garden's story stage ("seed", "wick", …): the stage of its
// growth hours and its tree growth.
std::string gardenStageWord(const WickGarden& garden);

// Feeds the sessions from `garden` on the `time` clocks and keeps the seams'
// stage word current while streamed time grows it. What it returns holds the
// garden and the watch; it must not outlive the seams.
std::shared_ptr<void> wireGarden(DisplaySenderSessionHost& host, ServiceSeams& seams,
                                 std::shared_ptr<WickGarden> garden, GardenTime time);
// wireGarden with the app's garden and the process's clocks.
std::shared_ptr<void> wireAppGarden(DisplaySenderSessionHost& host, ServiceSeams& seams);

}  // namespace tarnwick

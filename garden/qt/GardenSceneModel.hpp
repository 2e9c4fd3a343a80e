#pragma once
// What the garden scene shows and when it moves, without a widget: the user's
// garden or a fixed preset turned into scene inputs, the simulation configured
// and stepped frame by frame, the growth replayed on opening, weather changes
// played, touch (drag, click, hover) and the awake period after it, and the
// rule that says whether frames are wanted at all. The end tasks and the
// daylight minute run on the clock port (the main queue's timers in the app, a
// manual clock in tests); plays take their seeds from the seed source. Main
// thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "garden/GardenCalendar.hpp"
#include "garden/GardenPlay.hpp"
#include "garden/GardenSim.hpp"
#include "garden/TarnGarden.hpp"
#include "platform/Clock.hpp"

namespace tarnwick {

class WickGarden;

// The texts around a garden: the stage's name under a key prefix
// ("sender.about.garden.", "sender.garden.stage."), the caption under the home
// window's garden (the present, non-empty texts joined by ". "), and the
// address of the weather sources' page, ours, opened only in the browser.
std::string localizedStageName(GardenStage stage, DisplaySenderLanguage language, const std::string& keyPrefix);
std::string gardenCaption(const std::optional<std::string>& first, const std::optional<std::string>& second);
inline constexpr const char* weatherAttributionURL = "https://tarnwick.app/weather-sources";

struct GardenPreset {
    double g = 0;
    TarnGarden::Weather weather = TarnGarden::Weather::clear;
    int dryDays = 0;
    std::optional<bool> night;  // none: follows the colour scheme
    bool plays = false;
    std::optional<double> shownG;
    bool operator==(const GardenPreset&) const = default;
};

struct Daylight {
    bool night = false;
    std::string day;
    double hour = 0;
    bool operator==(const Daylight&) const = default;
};

struct GardenSceneInputs {
    double sunHours = 0;
    double moonHours = 0;
    double treeGrowth = 0;
    TarnGarden::Weather weather = TarnGarden::Weather::clear;
    int dryDays = 0;
    bool night = false;
    bool still = false;
    bool reduceMotion = false;
    bool animating = false;
    std::optional<double> hour;
    bool operator==(const GardenSceneInputs&) const = default;
};

class GardenSceneModel {
public:
    struct Options {
        DisplaySenderLanguage language = DisplaySenderLanguage::english;
        bool small = false;
        bool streaming = false;
        bool interactive = false;
        bool growsOnOpening = false;
        std::function<void(double shown, double target, TWKitMotionMode mode)> openingGrowth;
        std::optional<GardenPreset> preset;
    };
    // What the view's surroundings say.
    struct Environment {
        bool darkScheme = false;
        bool reduceMotion = false;
        bool streamedWindow = false;
        double displayScale = 2;  // 0: unknown
        bool operator==(const Environment&) const = default;
    };
    struct Ports {
        std::shared_ptr<WickGarden> garden;  // the user's garden; may be null with a preset
        Clock clock;                         // seconds; runs the end tasks and the daylight minute
        std::function<double()> wallClock;   // seconds since 1970
        std::function<uint64_t()> seeds;     // 64 fresh bits per play
        GardenCalendar calendar = GardenCalendar::current();
        // The developer stage override; none: "TK_WICK_STAGE".
        std::function<std::optional<int64_t>()> stageOverride;
        // The view should draw again (and ask whether it runs).
        std::function<void()> changed = [] {};
    };
    // What a frame draws besides the sim.
    struct Frame {
        std::optional<GardenFrame> weather;
        double plantOpacity = 1;
        double moonPhase = 0;
        double scale = 2;
    };

    // The sim is seeded from `simSeed`.
    GardenSceneModel(Options options, Ports ports, uint64_t simSeed, Environment environment);
    ~GardenSceneModel();
    GardenSceneModel(const GardenSceneModel&) = delete;
    GardenSceneModel& operator=(const GardenSceneModel&) = delete;

    // ---- what the view tells
    void setEnvironment(const Environment& environment);
    void setStreaming(bool streaming);
    void setPreset(std::optional<GardenPreset> preset);
    void setVisible(bool visible);
    void setAppActive(bool active);
    void setWidth(double points);
    // The garden's totals or growth may have changed.
    void gardenChanged();
    // Pointer: a drag from `startX` by `dx` points, its end, and hover.
    void dragChanged(double startX, double dx);
    void dragEnded(double startX);
    void hoverMoved(double x);
    void hoverEnded();

    // ---- drawing
    bool isRunning() const;
    // Seconds between frames: 1/60 with the pointer inside, else 1/30.
    double frameInterval() const;
    // Configures and steps the sim for the frame at `date` (the clock's seconds).
    Frame frame(double date);
    const GardenSim& sim() const { return sim_; }
    const GardenPlay* play() const { return play_ ? &*play_ : nullptr; }
    const GardenGrowthPlay* growthPlay() const { return growth_ ? &*growth_ : nullptr; }
    bool awake() const { return awake_; }
    bool visible() const { return visible_; }
    const Options& options() const { return options_; }
    const std::optional<double>& shownGrowth() const { return shownGrowth_; }

    // ---- the pure parts
    GardenSceneInputs inputs() const;
    GardenSceneState sceneState() const;
    TWKitMotionMode motionMode() const;
    bool touchAllowed() const;
    static GardenSceneState sceneStateOf(const GardenSceneInputs& inputs);
    static std::string sceneKey(const GardenSceneInputs& inputs);
    static double playLength(GardenWeatherKind kind, bool night, TWKitMotionMode mode);
    static double moonPhase(double date);
    static Daylight daylightAt(double date, const WickGarden* garden, const GardenCalendar& calendar);

    // Opens the scene: replays growth and plays the present weather.
    void open();

private:
    struct Watched {
        GardenSceneState state;
        TWKitMotionMode mode = TWKitMotionMode::full;
        bool touchDisabled = false;
        bool reduceMotion = false;
        bool night = false;
        bool operator==(const Watched&) const = default;
    };
    Watched watched() const;
    // Compares what is watched with what was seen and runs the reactions.
    void react();
    void configure(const GardenSceneInputs& in);
    void weatherChanged(const GardenSceneState& before, const GardenSceneState& after);
    void motionModeChanged(TWKitMotionMode mode);
    void releaseTouch();
    void startPlay(std::optional<GardenPlay> play);
    void stopPlay();
    void wake(double ms);
    void startGrowth(GardenGrowthPlay play, std::optional<double> endGrowth);
    void followDaylight();
    // Runs `block` after `seconds` unless `generation` moved on meanwhile.
    void after(double seconds, uint64_t& generation, std::function<void()> block);
    double targetGrowth() const;

    Options options_;
    Ports ports_;
    Environment environment_;
    GardenSim sim_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The box: what survives between frames without a redraw.
    std::optional<double> last_;
    std::string key_;
    double lastWidth_ = 1;
    std::optional<double> shownGrowth_;
    bool visible_ = true;
    bool appActive_ = true;
    bool pointerInside_ = false;
    bool awake_ = false;
    std::optional<GardenGrowthPlay> growth_;
    double growthStart_ = 0;
    std::optional<GardenPlay> play_;
    double playStart_ = 0;
    Daylight daylight_;
    Watched seen_;
    uint64_t sleepTask_ = 0, growthEnd_ = 0, playEnd_ = 0, daylightTask_ = 0;
};

}  // namespace tarnwick

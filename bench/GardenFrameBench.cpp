// One garden frame: a sim step plus a draw into a reused image through a kept
// frame cache, as the scene draws, on one thread, offscreen. The about window's garden at scale 2 (544 × 274) and the home
// window's default garden at scale 2 (2000 × 1440), each for a clear day at
// growth 3 and for a heavy scene: night with the tree's rim, shadow and glow at
// growth 7, a snow play at 3,000 ms and a burst of motes. Every mean must stay
// under 8 ms, half a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>

#include "garden/GardenPlay.hpp"
#include "garden/GardenSim.hpp"
#include "garden/qt/GardenFrameCache.hpp"
#include "garden/qt/GardenRenderer.hpp"

namespace {

using namespace tarnwick;

void ensureApp() {
    static QGuiApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "garden-frame-bench";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

struct Scene {
    GardenSim sim{42};
    std::optional<GardenFrame> frame;
};

Scene clearDay() {
    Scene s;
    s.sim.plants.push_back({0, 3, 3});
    s.sim.sun = 150;
    return s;
}

Scene heavyNight() {
    Scene s;
    s.sim.plants.push_back({0, 7, 7});
    s.sim.sun = 8000;
    s.sim.moon = 2000;
    s.sim.lightK = s.sim.lightTarget = s.sim.lightFrom = 1;
    s.sim.sunVisibility = s.sim.sunFrom = 0;
    s.sim.moonVisibility = s.sim.moonFrom = 1;
    s.sim.weather = TarnGarden::Weather::snow;
    const GardenPlay snow{GardenStage::oldGrowth, GardenStage::oldGrowth, GardenWeatherKind::rain,
                          GardenWeatherKind::snow, TWKitMotionMode::full, 7, true, 4600};
    s.frame = GardenFrame{snow.pose(3000)};
    for (int i = 0; i < 3; ++i) s.sim.poke(0.1 * i);
    return s;
}

void frames(benchmark::State& state, int width, int height, Scene (*make)()) {
    ensureApp();
    Scene scene = make();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    GardenFrameCache cache;  // as a scene keeps one
    for (auto _ : state) {
        // Keep the burst alive: a frame's cost, not an empty sky, is measured.
        if (scene.sim.motes.size() < 8 && make == heavyNight) scene.sim.poke(0);
        scene.sim.step(1.0 / 60);
        GardenRenderer::draw(image, scene.sim, width < 1000, scene.frame, 0.3, 1, cache);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void aboutClear(benchmark::State& state) { frames(state, 544, 274, clearDay); }
void aboutHeavy(benchmark::State& state) { frames(state, 544, 274, heavyNight); }
void homeClear(benchmark::State& state) { frames(state, 2000, 1440, clearDay); }
void homeHeavy(benchmark::State& state) { frames(state, 2000, 1440, heavyNight); }

}  // namespace

BENCHMARK(aboutClear)->Unit(benchmark::kMillisecond);
BENCHMARK(aboutHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(homeClear)->Unit(benchmark::kMillisecond);
BENCHMARK(homeHeavy)->Unit(benchmark::kMillisecond);

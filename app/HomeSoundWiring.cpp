/*
 * Builds the closures an iMac's sound page reads its values from and writes its choices through,
 * and puts the factory for them in the seams. The sound facts are read on a sound queue, carried
 * back to the main queue and published there. The page's values join the last published facts with
 * the session's settings and the driver's install state. The feed's closures hold the session, the
 * facts source and the driver weakly, while the factory in the seams keeps the source and the
 * driver alive. The facts stay at their defaults until the first refresh.
 */
#include "app/HomeSoundWiring.hpp"

#include "app/TarnApp.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Published.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/AudioDriverStatus.hpp"
#include "relays/SoundOutputs.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {
namespace {

// The last sound facts read, published on the main queue.
struct SoundFactsSource : std::enable_shared_from_this<SoundFactsSource> {
    HomeSoundPorts ports;
    std::shared_ptr<DispatchQueue> main;
    Published<HomeSoundFacts> facts;
    // True from the queuing of a read until its result is back on the main queue. A refresh in
    // between is dropped, so at most one read is under way.
    bool reading = false;

    void refresh() {
        if (reading || !ports.readFacts) return;
        // With no sound queue the read runs at once on the caller's queue, and its result is set
        // without the comparison made further down.
        if (!ports.soundQueue) {
            facts.set(ports.readFacts());
            return;
        }
        reading = true;
        std::weak_ptr<SoundFactsSource> weak = weak_from_this();
        // The task takes its own copies of the read function and the main queue, so it does not
        // touch the source's fields off the main queue. The weak pointer is locked only back on
        // main, where the source may already have gone.
        ports.soundQueue->async([read = ports.readFacts, main = main, weak] {
            HomeSoundFacts found = read();
            main->async([weak, found] {
                auto self = weak.lock();
                if (!self) return;
                self->reading = false;
                // An unchanged reading is not set again, which spares the watchers a redraw.
                if (!(self->facts.get() == found)) self->facts.set(found);
            });
        });
    }
};

// Copies the current values into a plain struct. With no active receiver profile,
// profileAudioVolume keeps its default.
HomeSoundSession soundOf(const DisplaySenderSession& s) {
    HomeSoundSession sound;
    sound.playSoundOnIMac = s.sound.playSoundOnIMac.get();
    sound.audioEnabled = s.sound.audioEnabled.get();
    sound.volume = s.sound.volume.get();
    sound.isConnected = s.link.isConnected.get();
    sound.isStreaming = s.link.isStreaming.get();
    if (const auto& profile = s.receiver.activeProfile) sound.profileAudioVolume = profile->audioVolume;
    return sound;
}

HomeSoundPageFeed soundFeed(ServiceSeams& seams, const std::shared_ptr<SoundFactsSource>& source,
                            const std::shared_ptr<AudioDriverStatus>& driver,
                            const std::shared_ptr<DisplaySenderSession>& session) {
    std::weak_ptr<DisplaySenderSession> weak = session;
    std::weak_ptr<SoundFactsSource> weakSource = source;
    std::weak_ptr<AudioDriverStatus> weakDriver = driver;
    HomeSoundPageFeed feed;
    feed.values = [weak, weakSource, weakDriver] {
        auto s = weak.lock();
        auto facts = weakSource.lock();
        auto d = weakDriver.lock();
        // Without a device status the page takes the device as there.
        return HomeSoundValues::make(s ? soundOf(*s) : HomeSoundSession{}, facts ? facts->facts.get() : HomeSoundFacts{},
                                     d ? d->installState.get() : AudioDriverInstallState::current, std::nullopt);
    };
    feed.language = [&seams] { return seams.language.get(); };
    // Which setting the switch writes depends on whether the last facts have a capture device;
    // facts that have gone count as no device.
    feed.setPlaySound = [weak, weakSource](bool on) {
        auto s = weak.lock();
        if (!s) return;
        auto facts = weakSource.lock();
        const HomeSoundSwitchWrite write = homeSoundSwitchWrite(facts && facts->facts.get().captureDevice);
        if (write.storesPlaySoundOnIMac) s->sound.playSoundOnIMac.set(on);  // the session routes the output itself
        // Settings are applied only on a real change: switching on what is already on schedules
        // nothing.
        if (write.setsAudioEnabled && s->sound.audioEnabled.get() != on) {
            s->sound.audioEnabled.set(on);
            s->scheduleApplySettings();
        }
    };
    feed.setVolume = [weak](double level) {
        if (auto s = weak.lock()) s->sound.volume.set(level);  // the session sends it on
    };
    feed.refresh = [weakSource, weakDriver] {
        if (auto d = weakDriver.lock()) d->refresh();
        if (auto facts = weakSource.lock()) facts->refresh();
    };
    // Joins the published values the page depends on into one change call. What has gone by the
    // time of the call is left out.
    feed.watch = [&seams, weak, weakSource, weakDriver](std::function<void()> changed) -> std::shared_ptr<void> {
        auto set = std::make_shared<SubscriptionSet>();
        auto tell = [changed](const auto&) { changed(); };
        set->add(seams.language.subscribe(tell));
        if (auto facts = weakSource.lock()) set->add(facts->facts.subscribe(tell));
        if (auto d = weakDriver.lock()) set->add(d->installState.subscribe(tell));
        if (auto s = weak.lock()) {
            set->add(s->sound.playSoundOnIMac.subscribe(tell));
            set->add(s->sound.audioEnabled.subscribe(tell));
            set->add(s->sound.volume.subscribe(tell));
            set->add(s->link.isConnected.subscribe(tell));
            set->add(s->link.isStreaming.subscribe(tell));
        }
        // The handle's deleter holds the set, so the subscriptions last until its last copy is
        // dropped and are then cleared together.
        return std::shared_ptr<void>(set.get(), [set](void*) { set->clear(); });
    };
    return feed;
}

}  // namespace

HomeSoundPorts desktopHomeSoundPorts() {
    HomeSoundPorts ports;
    auto capture = makePulseAudioCaptureDevice();
    auto outputs = makePulseSoundOutputs();
    // The read function shares ownership of both sound server objects, so they live as long as the
    // ports or a queued read.
    ports.readFacts = [capture, outputs] {
        HomeSoundFacts facts;
        facts.captureDevice = capture->present();
        facts.outputName = outputs->outputName(kIMacOutputUID);
        return facts;
    };
    ports.soundQueue = DispatchQueue::make("app.tarnwick.home.sound");
    return ports;
}

void wireHomeSoundPage(ServiceSeams& seams, std::shared_ptr<DispatchQueue> mainQueue,
                       std::shared_ptr<AudioDriverStatus> driver, HomeSoundPorts ports) {
    auto source = std::make_shared<SoundFactsSource>();
    source->ports = std::move(ports);
    source->main = std::move(mainQueue);
    // The session lookup is read when a page asks, so it may be put in the seams after this call.
    // An id with no session gives no feed.
    seams.homeSoundPage = [&seams, source, driver](HomeSessionId id) -> std::optional<HomeSoundPageFeed> {
        auto session = seams.homeSession ? seams.homeSession(id) : nullptr;
        if (!session) return std::nullopt;
        return soundFeed(seams, source, driver, session);
    };
}

}  // namespace tarnwick

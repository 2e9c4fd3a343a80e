/*
 * Passes captured sound from the source through one of two converters to the block handler, and
 * numbers each start so that a late loss notice can be told from a current one.
 */
#include "relays/CaptureSoundRelay.hpp"

#include "relays/CaptureSoundSource.hpp"
#include "relays/SBAudioConverter.hpp"

namespace tarnwick {

CaptureSoundRelay::CaptureSoundRelay(std::shared_ptr<CaptureSoundSource> source)
    : source_(std::move(source)),
      float32_(std::make_shared<SBAudioConverter>(true)),
      int16_(std::make_shared<SBAudioConverter>(false)) {}

CaptureSoundRelay::~CaptureSoundRelay() { stop(); }

bool CaptureSoundRelay::start(bool isFloat32, BlockHandler onBlock, LostHandler onLost) {
    stop();
    if (!source_ || !onBlock) return false;
    auto converter = isFloat32 ? float32_ : int16_;
    const uint64_t run = ++run_;
    // The handlers capture the converter and the run number but not the relay, so the recording
    // thread does not touch its unguarded members.
    running_ = source_->start(
        [converter, onBlock = std::move(onBlock)](const AudioSampleBuffer& buffer) {
            if (auto block = converter->convert(buffer); block && !block->empty()) onBlock(*block, converter->isFloat32());
        },
        [onLost = std::move(onLost), run] {
            if (onLost) onLost(run);
        });
    return running_;
}

bool CaptureSoundRelay::lost(uint64_t run) {
    // After a restart from run 1 to run 2, a late notice for run 1 returns false and leaves run 2
    // recording.
    if (run != run_ || !running_) return false;
    stop();
    return true;
}

void CaptureSoundRelay::stop() {
    if (!running_) return;
    running_ = false;
    source_->stop();
}

}  // namespace tarnwick

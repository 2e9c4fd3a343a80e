/*
 * Compares each new reading of the walk with the previous one and raises a hold when a watched
 * answer has just changed on the page being shown. A hold is a public flag plus a private
 * generation number. Starting or clearing a hold advances its number, so a timer armed earlier no
 * longer matches and does nothing. Holds end in two ways: a timer lapses and announces a change,
 * or a later observation clears them silently.
 */
#include "ui/setup/SetupHoldCoordinator.hpp"

#include "ui/setup/SetupStepNumbers.hpp"

namespace tarnwick {
namespace {

using Case = SetupAssistant::PairPage::Case;
constexpr int kStreamed = 2;

}  // namespace

std::shared_ptr<SetupHoldCoordinator> SetupHoldCoordinator::make(Ports ports) {
    return std::shared_ptr<SetupHoldCoordinator>(new SetupHoldCoordinator(std::move(ports)));
}

SetupHoldCoordinator::SetupHoldCoordinator(Ports ports) : ports_(std::move(ports)) {
    // Seeding the previous reading keeps an answer that was already there at creation, such as a
    // connected cable, from looking like a fresh change at the first observe.
    if (ports_.read) last_ = ports_.read();
}

SetupHoldCoordinator::Reading SetupHoldCoordinator::readingOf(const SetupAssistant& walk, bool recordingOn) {
    return {walk.cableStep(), recordingOn, walk.keyboardPage() == SetupKeyboardPage::bothAllowed, walk.pairPage(),
            walk.step};
}

bool& SetupHoldCoordinator::flagOf(Hold hold) {
    switch (hold) {
        case Hold::cable: return cableAnswerHeld;
        case Hold::recording: return recordingButtonHeld;
        case Hold::keyboard: return keyboardButtonHeld;
        case Hold::failure: break;
    }
    return failureHeld;
}

uint64_t& SetupHoldCoordinator::generationOf(Hold hold) {
    switch (hold) {
        case Hold::cable: return cableGeneration_;
        case Hold::recording: return recordingGeneration_;
        case Hold::keyboard: return keyboardGeneration_;
        case Hold::failure: break;
    }
    return failureGeneration_;
}

void SetupHoldCoordinator::clear(Hold hold) {
    flagOf(hold) = false;
    if (hold == Hold::failure) heldPairPage.reset();
    ++generationOf(hold);
}

// Without an `after` port no timer is armed, and the hold lasts until observe clears it. The timer
// holds only a weak pointer, so a pending one does not keep the coordinator alive.
void SetupHoldCoordinator::start(Hold hold, double seconds) {
    flagOf(hold) = true;
    const uint64_t generation = ++generationOf(hold);
    if (!ports_.after) return;
    std::weak_ptr<SetupHoldCoordinator> weak = weak_from_this();
    ports_.after(seconds, [weak, hold, generation] {
        if (auto self = weak.lock()) self->lapse(hold, generation);
    });
}

void SetupHoldCoordinator::lapse(Hold hold, uint64_t generation) {
    // If start made the generation 1 and clear has since made it 2, the timer carrying 1 stops
    // here and cannot cut a newer hold short.
    if (generationOf(hold) != generation) return;
    flagOf(hold) = false;
    if (hold == Hold::failure) {
        heldPairPage.reset();
        ++failureGeneration_;
    }
    if (ports_.changed) ports_.changed();
}

void SetupHoldCoordinator::observe(int step, bool drawing, int motion) {
    const Reading now = ports_.read ? ports_.read() : Reading{};
    // Holds of pages just left are dropped before the changes below are examined, so a hold begun
    // in this same call for the new page survives.
    if (step != last_.step) {
        last_.step = step;
        if (step != kCable) clear(Hold::cable);
        if (step != kPairing) clear(Hold::failure);
        if (step != kScreenRecording) clear(Hold::recording);
        if (step != kKeyboard) clear(Hold::keyboard);
    }
    const bool lively = !drawing && motion != kStreamed;
    using Cable = SetupAssistant::CableStep;
    // Only the step from waiting to connected starts the hold. While the cable stays connected
    // neither branch runs, so repeated calls neither restart nor end it.
    if (last_.cable == Cable::waiting && now.cable == Cable::connected) {
        if (step == kCable && lively) start(Hold::cable, cableSeconds);
        else cableAnswerHeld = false;
    } else if (now.cable != Cable::connected) {
        clear(Hold::cable);
    }
    last_.cable = now.cable;
    if (!last_.recordingOn && now.recordingOn) {
        if (step == kScreenRecording && lively) start(Hold::recording, buttonSeconds);
        else recordingButtonHeld = false;
    } else if (!now.recordingOn) {
        clear(Hold::recording);
    }
    last_.recordingOn = now.recordingOn;
    if (!last_.keyboardBothAllowed && now.keyboardBothAllowed) {
        if (step == kKeyboard && lively) start(Hold::keyboard, buttonSeconds);
        else keyboardButtonHeld = false;
    } else if (!now.keyboardBothAllowed) {
        clear(Hold::keyboard);
    }
    last_.keyboardBothAllowed = now.keyboardBothAllowed;
    if (now.pairPage.kind == Case::failed) {
        const bool fromCode = last_.pairPage.kind == Case::code || last_.pairPage.kind == Case::waitingForIMac;
        // Stricter than `lively`: reduce motion (1) also rules out this hold, though it permits
        // the other three.
        if (!failureHeld && fromCode && step == kPairing && !drawing && motion == 0) {
            // Must be copied before last_.pairPage is overwritten at the end of this method, as
            // the failed page would otherwise replace the one to keep showing.
            heldPairPage = last_.pairPage;
            start(Hold::failure, failureSeconds);
        }
    } else if (failureHeld) {
        clear(Hold::failure);
    }
    last_.pairPage = now.pairPage;
}

std::optional<std::string> lastCharacter(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return text.substr(start);
}

bool containsCJKIdeograph(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The whole range encodes in three bytes, so only those sequences are decoded: E4 B8 80
        // gives 0x4000 + 0xE00 + 0 = U+4E00. A sequence cut off by the end of the text is stepped
        // over one byte at a time.
        if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
            const uint32_t point = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                                   (static_cast<unsigned char>(text[i + 2]) & 0x3F);
            if (point >= 0x4E00 && point <= 0x9FFF) return true;
            i += 3;
        } else {
            i += (c < 0x80) ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF8) == 0xF0 ? 4 : 1;
        }
    }
    return false;
}

}  // namespace tarnwick

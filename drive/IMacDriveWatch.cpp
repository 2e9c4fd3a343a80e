// The watch after Show on iMac: it looks for File Sharing every few seconds
// while the iMac shows its sharing settings, and mounts as soon as it answers.
#include "drive/IMacDrive.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {
namespace {

// At most 100 looks, 3 s apart: looksLeft falls from 100 to 0 over 100 pauses, so an unanswered
// watch lasts about 300 s plus the time of the probes.
constexpr int64_t watchLooks = 100;
constexpr double lookInterval = 3;

}  // namespace

void IMacDrive::startFileSharingWatch(const std::string& key, const std::string& host, const std::string& local,
                                      Work completion) {
    const auto token = newID();
    // The new token replaces that of an earlier watch for the same key. The older watch sees the
    // mismatch at its next step and stops without running its completion.
    fileSharingWatches_[key] = token;
    if (retryTokens_.erase(key)) log(key, "the Show on iMac watch looks for File Sharing instead of the waiting retry");
    lookForFileSharing(key, host, local, token, watchLooks, std::move(completion));
}

void IMacDrive::lookForFileSharing(const std::string& key, const std::string& host, const std::string& local,
                                   const std::string& token, int64_t looksLeft, Work completion) {
    const auto watch = fileSharingWatches_.find(key);
    if (watch == fileSharingWatches_.end() || watch->second != token) return;
    if (phase(key) != Phase::fileSharingOff || looksLeft <= 0) {
        // Erased before the completion runs, so a completion that starts a new watch for this key
        // does not lose its fresh entry here.
        fileSharingWatches_.erase(watch);
        if (completion) completion();
        retryLater(key, "the Show on iMac watch ended");
        return;
    }
    auto probe = parts_.probe;
    if (parts_.inlineWork) {
        lookAnswered(probe->answers(host), key, host, local, token, looksLeft, std::move(completion));
        return;
    }
    auto answered = [weak = weak(), key, host, local, token, looksLeft, completion](bool answers) {
        if (auto d = weak.lock()) d->lookAnswered(answers, key, host, local, token, looksLeft, completion);
    };
    // The probe may block, so it runs off the main queue. Its answer goes back through that queue,
    // which keeps the worker away from the watch map.
    runBlocking([main = parts_.mainQueue, probe, host, answered] {
        const bool answers = probe->answers(host);
        main->async([answered, answers] { answered(answers); });
    }, false);
}

void IMacDrive::lookAnswered(bool answers, const std::string& key, const std::string& host, const std::string& local,
                             const std::string& token, int64_t looksLeft, Work completion) {
    // Checked again because the watch can be replaced or ended while the probe is running; a late
    // answer must not start an attempt for it.
    const auto watch = fileSharingWatches_.find(key);
    if (watch == fileSharingWatches_.end() || watch->second != token) return;
    if (answers) {
        fileSharingWatches_.erase(watch);
        startAttempt(key, host, local);
        if (completion) completion();
        return;
    }
    parts_.schedule(lookInterval, [weak = weak(), key, host, local, token, looksLeft, completion] {
        if (auto d = weak.lock()) d->lookForFileSharing(key, host, local, token, looksLeft - 1, completion);
    });
}

}  // namespace tarnwick

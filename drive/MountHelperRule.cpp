/*
 * Counts unanswered mount calls in a row and decides from that count, the negotiate result and the
 * running helpers whether one helper is to be ended or left alone with a reason.
 */
#include "drive/MountHelper.hpp"

namespace tarnwick::MountHelperRule {

void Strikes::record(double now) {
    if (lastAsked && now - *lastAsked > 600) *this = Strikes{};
    ++count;
    if (!firstAsked) firstAsked = now;
    lastAsked = now;
}

Verdict verdict(int64_t count, std::optional<double> firstAsked, bool negotiates, const std::vector<Helper>& helpers,
                int64_t endedOrEnding) {
    if (count < 2)
        return Leave{"macOS has left " + std::to_string(count) + " call(s) unanswered, not 2 in a row"};
    if (!negotiates)
        return Leave{"the iMac's file sharing does not answer a negotiate either, so the silence is not the helper's"};
    if (endedOrEnding >= 2)
        return Leave{"this run of the app has ended " + std::to_string(endedOrEnding) + " helpers already"};
    if (helpers.empty()) return Leave{"no mount helper of this user is running"};
    const Helper* best = nullptr;
    for (const auto& h : helpers) {
        // A helper started well after the first unanswered call cannot have received it. With
        // firstAsked 1000, a start at 1005 still qualifies and 1006 does not.
        if (firstAsked && h.started > *firstAsked + 5) continue;
        if (!firstAsked) continue;
        if (!best || h.started < best->started) best = &h;
    }
    if (!best) return Leave{"the helper running now started after the first unanswered call was made"};
    return End{*best};
}

}  // namespace tarnwick::MountHelperRule

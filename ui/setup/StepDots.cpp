/*
 * Computes where each setup step dot is drawn while the row changes its current step or its
 * length. A `Flight` holds one track per dot, from a start pose to an end pose, and `poses`
 * samples it at a given time. `fly` builds the next flight from the old one and the poses on
 * screen, so a change in mid-flight carries on from there. Ids tie a dot to itself across layouts,
 * while its index is only its place in the newest one.
 */
#include "ui/setup/StepDots.hpp"

#include <algorithm>
#include <cmath>

#include "kit/KitTokens.hpp"

namespace tarnwick::SetupDotsMotion {

double centre(int index) { return kDiameter / 2 + kPitch * index; }

// Three dots take three diameters and two gaps, so the row ends half a diameter after the last
// centre.
double rowWidth(int total) { return total < 1 ? 0 : kDiameter * total + (kPitch - kDiameter) * (total - 1); }

Tone toneOf(int index, int current) {
    if (index == current) return Tone::current;
    return index < current ? Tone::done : Tone::ahead;
}

Flight resting(int current, int total) {
    Flight f;
    for (int i = 0; i < total; ++i) {
        const DotPose pose{i, toneOf(i, current), centre(i), 1, 1};
        // Start and end are the same pose, so the row looks the same at any time.
        f.tracks.push_back({i, pose, pose, i});
        f.ids.push_back(i);
    }
    f.nextID = std::max(total, 0);
    return f;
}

std::vector<DotPose> poses(const Flight& flight, int current, TWKitMotionMode mode, double ms) {
    // Outside full motion the progress is 1 at once, so the end poses show without a flight.
    const double p = mode == TWKitMotionMode::full ? easedProgress(TWKitCurve::soft, ms, kFlightMs) : 1;
    auto mix = [p](double a, double b) { return a + (b - a) * p; };
    std::vector<DotPose> out;
    for (const Track& t : flight.tracks) {
        const double opacity = mix(t.from.opacity, t.to.opacity);
        if (!(opacity > 0)) continue;
        // A dot that stays takes its new tone immediately; a leaving dot has no index and keeps
        // the tone it had.
        const Tone tone = t.index ? toneOf(*t.index, current) : t.from.tone;
        out.push_back({t.id, tone, mix(t.from.centre, t.to.centre), mix(t.from.widthScale, t.to.widthScale), opacity});
    }
    std::stable_sort(out.begin(), out.end(), [](const DotPose& a, const DotPose& b) { return a.centre < b.centre; });
    return out;
}

// Picks which positions appear or vanish around the current dot. With anchor 3, 5 positions, count
// 3 and lead 1 it takes 2, then 4, then 1, and returns 1, 2, 4.
std::vector<int> changedPositions(int anchor, int layoutSize, int count, int lead) {
    std::vector<int> chosen;
    if (layoutSize < 1 || count < 1) return chosen;
    const int k = std::clamp(anchor, 0, layoutSize - 1);
    auto take = [&](int position) {
        if (static_cast<int>(chosen.size()) < count) chosen.push_back(position);
    };
    // Just before the anchor, as many as the current moved.
    const int before = lead < 1 ? 0 : std::min({count, lead, k});
    for (int i = k - before; i < k; ++i) take(i);
    // Then after it, while inside the layout.
    for (int i = k + 1; i < layoutSize; ++i) take(i);
    // Then further before it, backwards. The anchor is never chosen, so a
    // layout of fewer other positions than asked gives fewer: the ids are
    // completed below by appending or dropping at the end.
    for (int i = k - before - 1; i >= 0; --i) take(i);
    // `fly` relies on ascending order, both for its binary search and for inserting at final
    // positions.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

Flight fly(const Flight& old, const std::vector<DotPose>& present, const SetupDots& before, const SetupDots& after) {
    const int a = before.current, b = before.total, n = after.current, c = after.total;
    const int m = std::abs(c - b);
    std::vector<int> removed, inserted;
    // The lead is how far the current step moved back. Going from step 3 of 6 to step 2 of 5
    // (indices from 0) removes position 2, so the current dot keeps its id and slides into index
    // 2.
    if (c < b) removed = changedPositions(a, b, m, a - n);
    if (c > b) inserted = changedPositions(n, c, m, n - a);

    Flight f;
    // Numbering continues from the old flight, so a new dot never shares an id with one still
    // fading out.
    f.nextID = old.nextID;
    for (int i = 0; i < static_cast<int>(old.ids.size()); ++i)
        if (!std::binary_search(removed.begin(), removed.end(), i)) f.ids.push_back(old.ids[i]);
    for (int position : inserted) {
        const auto at = f.ids.begin() + std::clamp<std::ptrdiff_t>(position, 0, static_cast<std::ptrdiff_t>(f.ids.size()));
        f.ids.insert(at, f.nextID++);
    }
    while (static_cast<int>(f.ids.size()) < c) f.ids.push_back(f.nextID++);
    while (static_cast<int>(f.ids.size()) > std::max(c, 0)) f.ids.pop_back();

    auto presentOf = [&](int id) -> const DotPose* {
        for (const DotPose& p : present)
            if (p.id == id) return &p;
        return nullptr;
    };
    auto survives = [&](int id) { return std::find(f.ids.begin(), f.ids.end(), id) != f.ids.end(); };
    for (int i = 0; i < static_cast<int>(f.ids.size()); ++i) {
        const int d = f.ids[i];
        const DotPose to{d, toneOf(i, n), centre(i), 1, 1};
        DotPose from;
        if (const DotPose* now = presentOf(d)) {
            // Starting from the drawn pose, not the old target, avoids a jump when a flight is
            // interrupted.
            from = *now;
        } else {
            // A new dot grows from where the surviving dots before it end.
            int q = 0;
            for (int j = 0; j < i; ++j)
                if (std::find(old.ids.begin(), old.ids.end(), f.ids[j]) != old.ids.end()) ++q;
            from = {d, toneOf(i, n), kPitch * q, 0, 0};
        }
        f.tracks.push_back({d, from, to, i});
    }
    // Dots on screen without a place in the new row shrink to zero width at the left edge of the
    // slot after the survivors before them.
    for (const DotPose& p : present) {
        if (survives(p.id)) continue;
        int q = 0;
        const auto inOld = std::find(old.ids.begin(), old.ids.end(), p.id);
        if (inOld != old.ids.end()) {
            for (auto it = old.ids.begin(); it != inOld; ++it) q += survives(*it);
        } else {  // already on its way out
            // It has no place in the old row any more, so its neighbours are judged by drawn
            // position.
            for (const DotPose& other : present) q += survives(other.id) && other.centre < p.centre;
        }
        // Ending at opacity 0 makes `poses` drop the dot once the flight is over.
        f.tracks.push_back({p.id, p, {p.id, p.tone, kPitch * q, 0, 0}, std::nullopt});
    }
    return f;
}

}  // namespace tarnwick::SetupDotsMotion

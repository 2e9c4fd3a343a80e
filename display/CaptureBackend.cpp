/*
 * Converts between the loosely typed attachments of a sample and CaptureFrameAttachments. Reading
 * tolerates missing or oddly typed entries by leaving the field unset, so a caller must expect
 * absent values. Writing produces the one-dictionary form that reading takes.
 */
#include "display/CaptureBackend.hpp"

namespace tarnwick {
namespace {

std::optional<DisplayRect> rectFromDictionary(const CaptureRectDictionary& d) {
    auto x = d.find("X"), y = d.find("Y"), w = d.find("Width"), h = d.find("Height");
    // All four keys are needed; a partial rectangle is dropped alone and the rest of its list is
    // kept.
    if (x == d.end() || y == d.end() || w == d.end() || h == d.end()) return std::nullopt;
    return DisplayRect{x->second, y->second, w->second, h->second};
}

}  // namespace

CaptureFrameAttachments CaptureFrameAttachments::fromSample(const SampleAttachments& attachments) {
    CaptureFrameAttachments result;
    if (attachments.empty()) return result;
    // Only the first dictionary is read.
    const auto& info = attachments.front();
    if (auto it = info.find(frameInfoStatusKey); it != info.end()) {
        // The status may arrive as any of three number types, and a double loses its fraction. The
        // display time is stricter: only an unsigned value is taken.
        if (auto* i = std::get_if<int64_t>(&it->second)) result.status = *i;
        else if (auto* u = std::get_if<uint64_t>(&it->second)) result.status = static_cast<int64_t>(*u);
        else if (auto* d = std::get_if<double>(&it->second)) result.status = static_cast<int64_t>(*d);
    }
    if (auto it = info.find(frameInfoDisplayTimeKey); it != info.end())
        if (auto* u = std::get_if<uint64_t>(&it->second)) result.displayHostTime = *u;
    if (auto it = info.find(frameInfoDirtyRectsKey); it != info.end())
        if (auto* list = std::get_if<std::vector<CaptureRectDictionary>>(&it->second))
            for (const auto& d : *list)
                if (auto rect = rectFromDictionary(d)) result.dirtyRects.push_back(*rect);
    return result;
}

SampleAttachments CaptureFrameAttachments::toSample(const CaptureFrameAttachments& a) {
    std::map<std::string, SampleAttachmentValue> info;
    if (a.status) info[frameInfoStatusKey] = *a.status;
    if (a.displayHostTime) info[frameInfoDisplayTimeKey] = *a.displayHostTime;
    std::vector<CaptureRectDictionary> rects;
    for (const auto& r : a.dirtyRects) rects.push_back({{"X", r.x}, {"Y", r.y}, {"Width", r.width}, {"Height", r.height}});
    // Written even when empty, unlike the two optional fields, which are left out when unset.
    info[frameInfoDirtyRectsKey] = std::move(rects);
    return {std::move(info)};
}

}  // namespace tarnwick

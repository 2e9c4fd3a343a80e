#include "platform/x11/ScreenChanges.hpp"

#include <nlohmann/json.hpp>

#include "platform/JsonObjectReader.hpp"

namespace tarnwick::x11 {

namespace {

using nlohmann::json;

json pointJson(const ScreenPoint& p) { return json::array({p.x, p.y}); }
json extentJson(const ScreenExtent& e) { return json::array({e.width, e.height}); }
json rectJson(const ScreenRect& r) { return json::array({r.x, r.y, r.width, r.height}); }

ScreenPoint pointOf(const json& j) {
    const auto [x, y] = jsonTupleAs<int32_t, int32_t>(j, "point");
    return {x, y};
}
ScreenExtent extentOf(const json& j) {
    const auto [width, height] = jsonTupleAs<uint32_t, uint32_t>(j, "size");
    return {width, height};
}
ScreenRect rectOf(const json& j) {
    const auto [x, y, width, height] = jsonTupleAs<int32_t, int32_t, uint32_t, uint32_t>(j, "rectangle");
    return {x, y, width, height};
}

template <class T, class F>
json listJson(const std::vector<T>& values, F each) {
    json list = json::array();
    for (const auto& v : values) list.push_back(each(v));
    return list;
}

// The list under `key`, each element read by `each`; none when the key is absent.
template <class T, class F>
std::vector<T> listOf(const JsonObjectReader& r, const char* key, F each) {
    std::vector<T> values;
    if (const json* list = r.optionalValue(key))
        for (const json& item : jsonElements(*list, key)) values.push_back(each(item));
    return values;
}

}  // namespace

std::string ScreenChanges::toJson() const {
    json j = json::object();
    j["version"] = 1;
    if (owner) j["owner"] = {{"pid", owner->pid}, {"started", owner->started}};
    if (size) j["size"] = {{"before", extentJson(size->before)}, {"set", listJson(size->set, extentJson)}};
    if (!monitors.empty())
        j["monitors"] = listJson(monitors, [](const Monitor& m) {
            return json{{"name", m.name}, {"rects", listJson(m.rects, rectJson)}};
        });
    if (!leases.empty())
        j["leases"] = listJson(leases, [](const Lease& l) {
            return json{{"output", l.output}, {"outputName", l.outputName}, {"crtc", l.crtc},
                        {"mode", l.mode},     {"width", l.width},           {"height", l.height},
                        {"modeMade", l.modeMade}, {"modeAdded", l.modeAdded}};
        });
    if (!moved.empty())
        j["moved"] = listJson(moved, [](const Moved& m) {
            return json{{"output", m.output}, {"outputName", m.outputName}, {"from", pointJson(m.from)},
                        {"at", listJson(m.at, pointJson)}};
        });
    if (!reusable.empty()) j["reusable"] = reusable;
    return j.dump();
}

std::optional<ScreenChanges> ScreenChanges::fromJson(std::string_view text) {
    return readJsonRecord(text, [](const JsonObjectReader& r) -> std::optional<ScreenChanges> {
        if (r.required<int64_t>("version") != 1) return std::nullopt;
        ScreenChanges record;
        if (const auto owner = r.optionalObject("owner"))
            record.owner = Owner{owner->required<int32_t>("pid"), owner->required<uint64_t>("started")};
        if (const auto size = r.optionalObject("size"))
            record.size = Size{extentOf(size->requiredValue("before")), listOf<ScreenExtent>(*size, "set", extentOf)};
        record.monitors = listOf<Monitor>(r, "monitors", [&](const json& item) {
            const auto m = r.objectIn(item, "monitors");
            return Monitor{m.required<std::string>("name"), listOf<ScreenRect>(m, "rects", rectOf)};
        });
        record.leases = listOf<Lease>(r, "leases", [&](const json& item) {
            const auto l = r.objectIn(item, "leases");
            return Lease{l.required<uint32_t>("output"), l.required<std::string>("outputName"),
                         l.required<uint32_t>("crtc"),   l.required<std::string>("mode"),
                         l.required<uint32_t>("width"),  l.required<uint32_t>("height"),
                         l.required<bool>("modeMade"),   l.required<bool>("modeAdded")};
        });
        record.moved = listOf<Moved>(r, "moved", [&](const json& item) {
            const auto m = r.objectIn(item, "moved");
            return Moved{m.required<uint32_t>("output"), m.required<std::string>("outputName"),
                         pointOf(m.requiredValue("from")), listOf<ScreenPoint>(m, "at", pointOf)};
        });
        record.reusable = listOf<uint32_t>(r, "reusable", [](const json& o) { return jsonValueAs<uint32_t>(o, "reusable"); });
        return record;
    });
}

}  // namespace tarnwick::x11

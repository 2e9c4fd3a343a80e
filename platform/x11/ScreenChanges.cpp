#include "platform/x11/ScreenChanges.hpp"

#include <nlohmann/json.hpp>

namespace tarnwick::x11 {

namespace {

using nlohmann::json;

json pointJson(const ScreenPoint& p) { return json::array({p.x, p.y}); }
json extentJson(const ScreenExtent& e) { return json::array({e.width, e.height}); }
json rectJson(const ScreenRect& r) { return json::array({r.x, r.y, r.width, r.height}); }

ScreenPoint pointOf(const json& j) { return {j.at(0).get<int32_t>(), j.at(1).get<int32_t>()}; }
ScreenExtent extentOf(const json& j) { return {j.at(0).get<uint32_t>(), j.at(1).get<uint32_t>()}; }
ScreenRect rectOf(const json& j) {
    return {j.at(0).get<int32_t>(), j.at(1).get<int32_t>(), j.at(2).get<uint32_t>(), j.at(3).get<uint32_t>()};
}

template <class T, class F>
json listJson(const std::vector<T>& values, F each) {
    json list = json::array();
    for (const auto& v : values) list.push_back(each(v));
    return list;
}

template <class T, class F>
std::vector<T> listOf(const json& j, const char* key, F each) {
    std::vector<T> values;
    if (!j.contains(key)) return values;
    for (const auto& item : j.at(key)) values.push_back(each(item));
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
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object() || j.value("version", 0) != 1) return std::nullopt;
    try {
        ScreenChanges record;
        if (j.contains("owner"))
            record.owner = Owner{j.at("owner").at("pid").get<int32_t>(), j.at("owner").at("started").get<uint64_t>()};
        if (j.contains("size"))
            record.size = Size{extentOf(j.at("size").at("before")),
                               listOf<ScreenExtent>(j.at("size"), "set", extentOf)};
        record.monitors = listOf<Monitor>(j, "monitors", [](const json& m) {
            return Monitor{m.at("name").get<std::string>(), listOf<ScreenRect>(m, "rects", rectOf)};
        });
        record.leases = listOf<Lease>(j, "leases", [](const json& l) {
            return Lease{l.at("output").get<uint32_t>(), l.at("outputName").get<std::string>(),
                         l.at("crtc").get<uint32_t>(),   l.at("mode").get<std::string>(),
                         l.at("width").get<uint32_t>(),  l.at("height").get<uint32_t>(),
                         l.at("modeMade").get<bool>(),   l.at("modeAdded").get<bool>()};
        });
        record.moved = listOf<Moved>(j, "moved", [](const json& m) {
            return Moved{m.at("output").get<uint32_t>(), m.at("outputName").get<std::string>(), pointOf(m.at("from")),
                         listOf<ScreenPoint>(m, "at", pointOf)};
        });
        record.reusable = listOf<uint32_t>(j, "reusable", [](const json& o) { return o.get<uint32_t>(); });
        return record;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarnwick::x11

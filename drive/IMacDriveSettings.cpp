#include "drive/IMacDriveSettings.hpp"

#include <nlohmann/json.hpp>

namespace tarnwick {

std::string IMacDriveSettings::toJSON() const {
    nlohmann::json object = nlohmann::json::object();
    object["enabled"] = enabled;
    object["shares"] = shares;
    if (account) object["account"] = *account;
    auto list = nlohmann::json::array();
    for (const auto& l : leftovers) list.push_back({{"mountPoint", l.mountPoint}, {"host", l.host}});
    object["leftovers"] = std::move(list);
    object["disks"] = disks;
    return object.dump();
}

IMacDriveSettings IMacDriveSettings::fromJSON(std::string_view json) {
    const auto object = nlohmann::json::parse(json, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return {};
    IMacDriveSettings s;
    try {
        if (object.contains("enabled")) s.enabled = object.at("enabled").get<bool>();
        if (object.contains("shares")) s.shares = object.at("shares").get<std::vector<std::string>>();
        if (object.contains("account")) s.account = object.at("account").get<std::string>();
        if (object.contains("disks")) s.disks = object.at("disks").get<std::vector<std::string>>();
        if (object.contains("leftovers")) {
            for (const auto& entry : object.at("leftovers"))
                s.leftovers.push_back({entry.at("mountPoint").get<std::string>(), entry.at("host").get<std::string>()});
        }
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    return s;
}

}  // namespace tarnwick

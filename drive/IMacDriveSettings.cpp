/*
 * Turns one iMac's drive settings into JSON text and back. Both directions use the same five keys,
 * so a key that is added or renamed has to change in both.
 */
#include "drive/IMacDriveSettings.hpp"

#include <nlohmann/json.hpp>

#include "platform/JsonObjectReader.hpp"

namespace tarnwick {

std::string IMacDriveSettings::toJSON() const {
    nlohmann::json object = nlohmann::json::object();
    object["enabled"] = enabled;
    object["shares"] = shares;
    // Tests whether an account is set, not whether it is filled: an empty string is written too.
    if (account) object["account"] = *account;
    auto list = nlohmann::json::array();
    for (const auto& l : leftovers) list.push_back({{"mountPoint", l.mountPoint}, {"host", l.host}});
    object["leftovers"] = std::move(list);
    object["disks"] = disks;
    return object.dump();
}

IMacDriveSettings IMacDriveSettings::fromJSON(std::string_view json) {
    return readJsonRecord(json, [](const JsonObjectReader& o) {
               IMacDriveSettings s;
               s.enabled = o.optional<bool>("enabled").value_or(s.enabled);
               if (auto shares = o.optionalArray<std::string>("shares")) s.shares = std::move(*shares);
               s.account = o.optional<std::string>("account");
               if (auto disks = o.optionalArray<std::string>("disks")) s.disks = std::move(*disks);
               // One leftover without its mount point or host costs the whole record, the chosen
               // shares included, not just that entry.
               for (const auto& entry : o.objectArrayOrEmpty("leftovers"))
                   s.leftovers.push_back({entry.required<std::string>("mountPoint"), entry.required<std::string>("host")});
               return s;
           })
        .value_or(IMacDriveSettings{});
}

}  // namespace tarnwick

#include "app/InstanceChannel.hpp"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>

namespace tarnwick {

bool isForwardableURL(const std::string& text) {
    if (text.find_first_of("\r\n") != std::string::npos) return false;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    return url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0;
}

namespace {
constexpr size_t kMostCommandArguments = 64;
constexpr size_t kLongestCommandArgument = 1024;
}  // namespace

bool hasLaunchCommand(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& a) { return a == "--connect" || a == "--disconnect"; });
}

std::string encodeCommandArguments(const std::vector<std::string>& arguments) {
    return nlohmann::json(arguments).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<std::string>> decodeCommandArguments(const std::string& line) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_array() || json.empty() || json.size() > kMostCommandArguments) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : json) {
        if (!item.is_string() || item.get_ref<const std::string&>().size() > kLongestCommandArgument)
            return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::string newHandOverID() {
    std::random_device source;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 4; ++i) {
        uint32_t bits = source();
        for (int j = 0; j < 8; ++j, bits >>= 4) id.push_back(kDigits[bits & 0xf]);
    }
    return id;
}

bool isHandOverID(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

bool HandOverIDs::firstTime(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (!seen_.insert(id).second) return false;
    order_.push_back(id);
    if (order_.size() > kRemembered) {
        seen_.erase(order_.front());
        order_.pop_front();
    }
    return true;
}

}  // namespace tarnwick

/*
 * Turns a URL into a window route in stages: the prefix is matched without regard to case, the
 * fragment is cut off, and the rest is split into host and query. The host picks the kind and
 * decides which query items are read; other items are ignored. Item values are kept as written,
 * without percent-decoding.
 */
#include "app/WindowRoute.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <vector>

namespace tarnwick {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char may hold for non-ASCII bytes.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The query's items; the first of a repeated name counts.
std::map<std::string, std::string> queryItems(std::string_view query) {
    std::map<std::string, std::string> items;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const size_t eq = item.find('=');
        // emplace leaves an existing key alone, so "tab=a&tab=b" yields "a". An item without "="
        // becomes a name with an empty value.
        items.emplace(std::string(item.substr(0, eq)), eq == std::string_view::npos ? "" : std::string(item.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return items;
}

std::optional<int> integer(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be a number in int's range: "3" gives 3, while "3x" stops before the end
    // and gives nothing.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<WindowRoute> windowRouteFor(std::string_view url) {
    constexpr std::string_view kPrefix = "tarnwick://";
    if (url.size() < kPrefix.size() || lower(url.substr(0, kPrefix.size())) != kPrefix) return std::nullopt;
    url.remove_prefix(kPrefix.size());
    const size_t hash = url.find('#');
    url = url.substr(0, hash);
    const size_t question = url.find('?');
    const std::string_view query = question == std::string_view::npos ? std::string_view() : url.substr(question + 1);
    // npos is the largest size_t, so min picks whichever delimiter comes first, or the whole text
    // when neither occurs: "settings/?tab=x" gives "settings".
    const std::string_view authority = url.substr(0, std::min(question, url.find('/')));
    const std::string host = lower(authority);
    const auto items = queryItems(query);
    WindowRoute route;
    if (host == "main") {
        route.kind = WindowRoute::Kind::main;
    } else if (host == "panel") {
        route.kind = WindowRoute::Kind::panel;
    } else if (host == "about") {
        route.kind = WindowRoute::Kind::about;
    } else if (host == "settings") {
        route.kind = WindowRoute::Kind::settings;
        if (auto tab = items.find("tab"); tab != items.end()) route.settingsTab = tab->second;
    } else if (host == "setup") {
        route.kind = WindowRoute::Kind::setup;
        // "close=1" wins over any step; another close value, such as "close=0", still lets the
        // step be read.
        if (auto close = items.find("close"); close != items.end() && close->second == "1") {
            route.closeSetup = true;
        } else if (auto step = items.find("step"); step != items.end()) {
            // A step that is not a number leaves setupStep empty, but the route still opens setup.
            // The range is not checked here.
            route.setupStep = integer(step->second);
        }
    } else {
        return std::nullopt;
    }
    return route;
}

int clampedSetupStep(int step) { return std::clamp(step, 0, 7); }

}  // namespace tarnwick

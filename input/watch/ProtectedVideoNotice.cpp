#include "input/watch/ProtectedVideoNotice.hpp"

#include <algorithm>
#include <cctype>

namespace tarnwick::ProtectedVideoNotice {

namespace {

struct ServiceNames {
    WatchServiceID service;
    std::vector<std::string> names;
};

const std::vector<ServiceNames>& serviceTable() {
    static const std::vector<ServiceNames> table = {
        {WatchServiceID::netflix, {"Netflix"}},
        {WatchServiceID::disney, {"Disney+"}},
        {WatchServiceID::prime, {"Prime Video"}},
        {WatchServiceID::appleTV, {"Apple TV+", "Apple TV"}},
    };
    return table;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), space);
    auto end = std::find_if_not(text.rbegin(), text.rend(), space).base();
    return begin < end ? std::string(begin, end) : std::string();
}

const char* serviceName(WatchServiceID service) {
    switch (service) {
        case WatchServiceID::netflix: return "Netflix";
        case WatchServiceID::disney: return "Disney+";
        case WatchServiceID::prime: return "Prime Video";
        case WatchServiceID::appleTV: return "Apple TV";
        default: return "a streaming service";
    }
}

}  // namespace

bool isBrowser(const std::optional<std::string>& app) { return app && lower(*app) == kChrome; }

State reduce(State state, const Event& event) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Events::Observed>) {
                state.showing = e.context && !state.dismissed.contains(*e.context) ? e.context : std::nullopt;
            } else if constexpr (std::is_same_v<E, Events::SessionEnded>) {
                std::erase_if(state.dismissed, [&](const Context& c) { return c.session == e.session; });
                if (state.showing && state.showing->session == e.session) state.showing.reset();
            } else if constexpr (std::is_same_v<E, Events::Posted>) {
                if (state.showing) state.dismissed.insert(*state.showing);
                state.showing.reset();
            } else if constexpr (std::is_same_v<E, Events::Cleared>) {
                state.showing.reset();
            } else {
                state = State{};
            }
        },
        event);
    return state;
}

WatchServiceID serviceOf(const std::optional<std::string>& app, const std::optional<std::string>& title) {
    if (!isBrowser(app) || !title) return WatchServiceID::choose;
    std::string text = trimmed(*title);
    const std::string suffix = " - Google Chrome";
    if (endsWith(text, suffix)) text.resize(text.size() - suffix.size());
    if (text.empty()) return WatchServiceID::choose;
    static const char* separators[] = {" | ", " - ", " \u2013 ", " \u2014 "};
    std::optional<WatchServiceID> found;
    int matches = 0;
    for (const auto& entry : serviceTable()) {
        const bool named = std::any_of(entry.names.begin(), entry.names.end(), [&](const std::string& name) {
            if (text == name) return true;
            for (const char* separator : separators)
                if (endsWith(text, separator + name)) return true;
            return false;
        });
        if (named) {
            found = entry.service;
            ++matches;
        }
    }
    return matches == 1 ? *found : WatchServiceID::choose;
}

std::optional<Context> match(const std::optional<std::string>& app, const std::optional<Window>& window,
                             const std::vector<Stream>& streams) {
    if (!window) return std::nullopt;
    const WatchServiceID service = serviceOf(app, window->title);
    if (service == WatchServiceID::choose) return std::nullopt;
    std::optional<uint64_t> session;
    int overlapping = 0;
    for (const auto& stream : streams) {
        const auto& a = window->bounds;
        const auto& b = stream.bounds;
        const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
        const double height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
        if (width > 0 && height > 0) {
            session = stream.session;
            ++overlapping;
        }
    }
    if (overlapping != 1) return std::nullopt;
    return Context{*session, window->id, service};
}

std::string logLine(WatchServiceID service, const std::string& outcome) {
    return std::string("[notice] protected video: ") + serviceName(service) + " in front on the iMac's display" + outcome;
}

}  // namespace tarnwick::ProtectedVideoNotice

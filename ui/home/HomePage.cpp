/*
 * Maps pages to their raw names and back. The reverse lookup and the title keys both go through
 * rawValue, so a name is spelled in one place.
 */
#include "ui/home/HomePage.hpp"

namespace tarnwick {

std::string_view rawValue(HomePage page) {
    switch (page) {
        case HomePage::display: return "display";
        case HomePage::sound: return "sound";
        case HomePage::keyboard: return "keyboard";
        case HomePage::camera: return "camera";
        case HomePage::drive: return "drive";
        case HomePage::connection: return "connection";
    }
    // Covers a value outside the enumerators.
    return "display";
}

std::optional<HomePage> homePageFromRaw(std::string_view raw) {
    for (HomePage page : kHomePages)
        if (rawValue(page) == raw) return page;
    return std::nullopt;
}

std::string titleKey(HomePage page) { return "sender.v4.tab." + std::string(rawValue(page)); }

}  // namespace tarnwick

#pragma once
// What the about window shows, apart from its garden view: the app's name and
// version line, the row of links with the width it needs, the copyright line
// with the licence link, and the line that names the garden's stage. The
// window itself (a widget painting this model) comes with the app object.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"

namespace tarnwick {

struct AboutLink {
    std::string title;
    std::string url;
    bool operator==(const AboutLink&) const = default;
};

namespace AboutModel {

inline constexpr const char* kVersion = "1.0.2";
inline constexpr const char* kBuild = "1000299";
inline constexpr double kMinimumWidth = 320.0;

std::string appName(DisplaySenderLanguage language);
std::string versionLine(DisplaySenderLanguage language);
std::string copyrightText(DisplaySenderLanguage language);
// "sender.about.garden." followed by the stage's word.
std::string stageLine(DisplaySenderLanguage language, std::string_view stageWord);

// A text that, trimmed, is an http or https address with a host; else nothing.
std::optional<std::string> usableWebAddress(std::string_view text);
// The bundle's "SupportURL" when usable, else the product web site.
std::string supportURL(const std::map<std::string, std::string>& bundleInfo);
// The bundle's "<name>.html" in `resources` when there, else the support
// address with the name appended as one path component.
std::string documentURL(std::string_view name, const std::optional<std::filesystem::path>& resources,
                        const std::string& support);

// Website · iMac app download · acknowledgements.
std::vector<AboutLink> links(DisplaySenderLanguage language, const std::string& support,
                             const std::optional<std::filesystem::path>& resources);
AboutLink licenceLink(DisplaySenderLanguage language, const std::string& support,
                      const std::optional<std::filesystem::path>& resources);

// The three link titles and two middle dots, each measured by `measure` (the
// 11-point system font) and rounded up to a whole point, plus 44; at least 320.
double width(DisplaySenderLanguage language, const std::function<double(std::string_view)>& measure);

}  // namespace AboutModel
}  // namespace tarnwick

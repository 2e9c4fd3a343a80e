#include "app/AppBundle.hpp"

#include <QFile>
#include <QXmlStreamReader>

namespace tarnwick::AppBundle {

namespace {

// Skips the value element the reader stands on, nested ones included.
void skipValue(QXmlStreamReader& xml) { xml.skipCurrentElement(); }

}  // namespace

std::map<std::string, std::string> readInfo(const std::filesystem::path& bundle) {
    std::map<std::string, std::string> out;
    QFile file(QString::fromStdString((bundle / "Contents" / "Info.plist").string()));
    if (!file.open(QIODevice::ReadOnly)) return out;
    QXmlStreamReader xml(&file);
    // <plist><dict> key value key value … </dict></plist>
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return out;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict")) return {};
    std::map<std::string, std::string> entries;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key")) return {};
        const std::string key = xml.readElementText().toStdString();
        if (!xml.readNextStartElement()) return {};
        if (xml.name() == QLatin1String("string")) {
            entries[key] = xml.readElementText().toStdString();
        } else {
            skipValue(xml);
        }
    }
    if (xml.hasError()) return {};
    return entries;
}

std::optional<std::string> identifierAtPath(const std::filesystem::path& bundle) {
    const auto info = readInfo(bundle);
    auto found = info.find("CFBundleIdentifier");
    if (found == info.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

std::optional<std::filesystem::path> enclosingBundle(const std::filesystem::path& executable) {
    std::error_code ec;
    for (auto folder = standardized(executable).parent_path(); folder.has_relative_path();
         folder = folder.parent_path()) {
        if (folder.extension() == ".app" && std::filesystem::is_regular_file(folder / "Contents" / "Info.plist", ec)) {
            return folder;
        }
    }
    return std::nullopt;
}

std::filesystem::path standardized(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    auto normal = absolute.lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

}  // namespace tarnwick::AppBundle

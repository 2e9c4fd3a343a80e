/*
 * Supplies the texts, link addresses and minimum width for an about view. Labels come from the
 * shared localisation store through the local text helper. supportURL picks a base address, which
 * the caller passes to links and licenceLink; these use it for the website and, through
 * documentURL, for documents that have no local copy. No state is kept between calls.
 */
#include "app/AboutModel.hpp"

#include <QString>
#include <QUrl>
#include <cmath>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/ProductSite.hpp"
#include "app/TextTrim.hpp"

namespace tarnwick::AboutModel {

namespace {

constexpr const char* kMiddleDot = "\u00B7";

std::string text(std::string_view key, DisplaySenderLanguage language, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, language, args);
}

}  // namespace

std::string appName(DisplaySenderLanguage language) { return text("common.app_name", language); }

std::string versionLine(DisplaySenderLanguage language) {
    return text("sender.v4.version_line", language, {{"version", kVersion}, {"build", kBuild}});
}

std::string copyrightText(DisplaySenderLanguage language) { return text("sender.v4.copyright", language); }

std::string stageLine(DisplaySenderLanguage language, std::string_view stageWord) {
    // The word becomes the last part of the key, so a word without an entry shows as the bracketed
    // key.
    return text("sender.about.garden." + std::string(stageWord), language);
}

std::optional<std::string> usableWebAddress(std::string_view raw) {
    const std::string candidate(trimWhitespace(raw));
    const QUrl url(QString::fromStdString(candidate), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Relative texts have no scheme and fail here, as do other schemes and addresses without a
    // host. On success the trimmed text is returned as typed, not Qt's rewritten form.
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return std::nullopt;
    return candidate;
}

std::string supportURL(const std::map<std::string, std::string>& bundleInfo) {
    auto found = bundleInfo.find("SupportURL");
    if (found != bundleInfo.end()) {
        if (auto usable = usableWebAddress(found->second)) return *usable;
    }
    return std::string(productSiteURL());
}

std::string documentURL(std::string_view name, const std::optional<std::filesystem::path>& resources,
                        const std::string& support) {
    if (resources) {
        const auto file = *resources / (std::string(name) + ".html");
        std::error_code ec;
        // A local copy wins over the web address. The error_code form makes an unreadable path
        // count as absent instead of throwing.
        if (std::filesystem::is_regular_file(file, ec)) {
            return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString().toStdString();
        }
    }
    QUrl url(QString::fromStdString(support));
    QString path = url.path();
    // The slash keeps the last path part from running into the name: "/help" with "eula" gives
    // "/help/eula", and an empty path gives "/eula".
    if (!path.endsWith('/')) path += '/';
    url.setPath(path + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    return url.toString().toStdString();
}

std::vector<AboutLink> links(DisplaySenderLanguage language, const std::string& support,
                             const std::optional<std::filesystem::path>& resources) {
    return {
        {text("sender.v4.website", language), support},
        {text("sender.about.receiver_download", language), std::string(receiverDownloadURL())},
        {text("sender.v4.acknowledgements", language), documentURL("acknowledgements", resources, support)},
    };
}

AboutLink licenceLink(DisplaySenderLanguage language, const std::string& support,
                      const std::optional<std::filesystem::path>& resources) {
    return {text("sender.v4.licence_agreement", language), documentURL("eula", resources, support)};
}

double width(DisplaySenderLanguage language, const std::function<double(std::string_view)>& measure) {
    double sum = 0;
    // These keys must match the labels in links, or the width no longer fits the row.
    for (const char* key : {"sender.v4.website", "sender.about.receiver_download", "sender.v4.acknowledgements"}) {
        sum += std::ceil(measure(text(key, language)));
    }
    // Three labels have two dots between them. Labels of 50.2, 80 and 70.5 with a dot of 3.1 make
    // 51 + 80 + 71 + 8 = 210, and 254 with the fixed 44, unless kMinimumWidth is larger.
    sum += 2 * std::ceil(measure(kMiddleDot));
    return std::max(sum + 24 + 20, kMinimumWidth);
}

}  // namespace tarnwick::AboutModel

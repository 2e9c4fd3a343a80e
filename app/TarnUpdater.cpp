/*
 * Compares dotted versions and answers which update channel and feed apply. The beta setting lives
 * in the user defaults and is read on every question, so a change through TarnUpdater shows at
 * once in the UpdateChannels it owns, which shares the same defaults.
 */
#include "app/TarnUpdater.hpp"

#include <QString>
#include <QUrl>
#include <charconv>

#include "platform/UserDefaults.hpp"

namespace tarnwick {

std::optional<std::vector<unsigned long long>> versionNumbers(std::string_view text) {
    // "1.4.2-beta3" is read as 1, 4, 2.
    text = text.substr(0, text.find('-'));
    std::vector<unsigned long long> numbers;
    for (;;) {
        const auto dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        // Rejects empty pieces, as in "1..2" or "1.", and a second plus sign.
        if (piece.empty() || piece.front() == '+' || piece.front() == '-') return std::nullopt;
        unsigned long long value = 0;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // A number too large for the type or trailing letters make the whole version unreadable.
        if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        numbers.push_back(value);
        if (dot == std::string_view::npos) return numbers;
        text.remove_prefix(dot + 1);
    }
}

bool isVersionOlder(std::string_view a, std::string_view b) {
    const auto x = versionNumbers(a);
    const auto y = versionNumbers(b);
    // An unreadable version compares as not older in both directions, so false does not mean that
    // `a` is the newer one.
    if (!x || !y) return false;
    for (size_t i = 0; i < std::max(x->size(), y->size()); ++i) {
        // Padding with zero makes "1.4" older than "1.4.1" but equal to "1.4.0"; comparing numbers
        // puts "1.9" before "1.10".
        const auto p = i < x->size() ? (*x)[i] : 0ULL;
        const auto q = i < y->size() ? (*y)[i] : 0ULL;
        if (p != q) return p < q;
    }
    return false;
}

bool isUsableFeedAddress(std::string_view text) {
    // Strict mode refuses malformed text that Qt's tolerant mode would try to repair.
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

UpdateChannels::UpdateChannels(std::shared_ptr<UserDefaults> defaults, UpdateFeeds feeds)
    : defaults_(std::move(defaults)), feeds_(std::move(feeds)) {}

std::set<std::string> UpdateChannels::allowedChannels() const {
    if (defaults_->boolForKey(kBetaBuildsKey)) return {"beta"};
    return {};
}

std::optional<std::string> UpdateChannels::feedAddress() const {
    // An unusable beta address falls through to the stable feed, although allowedChannels() still
    // includes "beta".
    if (defaults_->boolForKey(kBetaBuildsKey) && isUsableFeedAddress(feeds_.beta)) return feeds_.beta;
    if (isUsableFeedAddress(feeds_.stable)) return feeds_.stable;
    return std::nullopt;
}

// `defaults` is copied first and moved second, which relies on `defaults_` being declared before
// `channels_`.
TarnUpdater::TarnUpdater(std::shared_ptr<UserDefaults> defaults, UpdateFeeds feeds)
    : defaults_(defaults), channels_(std::move(defaults), std::move(feeds)) {}

TarnUpdater& TarnUpdater::shared() {
    static TarnUpdater updater(UserDefaults::standard(), UpdateFeeds{});
    return updater;
}

bool TarnUpdater::betaBuildsEnabled() const { return defaults_->boolForKey(UpdateChannels::kBetaBuildsKey); }

void TarnUpdater::setBetaBuildsEnabled(bool enabled) {
    if (betaBuildsEnabled() == enabled) return;
    // A listener that reads the setting during this call still gets the old value.
    if (willChange) willChange();
    defaults_->set(UpdateChannels::kBetaBuildsKey, DefaultsValue(enabled));
}

}  // namespace tarnwick

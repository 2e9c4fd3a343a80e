/*
 * Keeps a JSON object of connection records in the user defaults and words one record as the home
 * window's line. `record` reduces a session to cable, model and panel, and `save` merges that into
 * the stored object under the pairing identifier. `save` and `load` both read through loadAll,
 * which gives an empty object for missing or unreadable data. summaryText does not touch the
 * defaults: it compares calendar days through ICU in the given time zone and picks the today,
 * yesterday or dated text.
 */
#include "discovery/LastConnected.hpp"

#include <nlohmann/json.hpp>
#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <memory>

#include "platform/UserDefaults.hpp"
#include "protocol/Json.hpp"

namespace tarnwick {

namespace {

// 11323 days of 86400 s: 31 years, eight of them leap years.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

// An absent model is left out, not written as null, because fromJson refuses a model that is not a
// string.
nlohmann::json toJson(const LastConnected& r) {
    nlohmann::json j = {{"date", r.date - kSecondsFrom1970To2001}, {"cable", r.cable},
                        {"panelWidth", r.panelWidth}, {"panelHeight", r.panelHeight}};
    if (r.model) j["model"] = *r.model;
    return j;
}

// Refuses the whole record when a required member is missing or has the wrong type. The panel
// sizes must be JSON integers, so 5120.0 is refused, while the date may be any number.
std::optional<LastConnected> fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto date = j.find("date");
    auto cable = j.find("cable");
    auto width = j.find("panelWidth");
    auto height = j.find("panelHeight");
    if (date == j.end() || !date->is_number() || cable == j.end() || !cable->is_string() || width == j.end() ||
        !width->is_number_integer() || height == j.end() || !height->is_number_integer())
        return std::nullopt;
    LastConnected r;
    r.date = date->get<double>() + kSecondsFrom1970To2001;
    r.cable = cable->get<std::string>();
    r.panelWidth = width->get<int64_t>();
    r.panelHeight = height->get<int64_t>();
    if (auto model = j.find("model"); model != j.end()) {
        if (!model->is_string()) return std::nullopt;
        r.model = model->get<std::string>();
    }
    return r;
}

// Data that cannot be used counts as no records, so the next save replaces it with an object that
// holds just the new one.
nlohmann::json loadAll(const UserDefaults& defaults) {
    auto data = defaults.dataForKey(kLastConnectedKey);
    if (!data) return nlohmann::json::object();
    // Bounded: a stored document nested without limit would overflow the stack
    // when it is written back.
    auto j = parseBoundedJson(*data);
    if (!j || !j->is_object()) return nlohmann::json::object();
    return std::move(*j);
}

const char* localeFor(DisplaySenderLanguage language) {
    switch (language) {
        case DisplaySenderLanguage::english: return "en_GB";
        case DisplaySenderLanguage::german: return "de";
        case DisplaySenderLanguage::french: return "fr";
        case DisplaySenderLanguage::chinese: return "zh";
        case DisplaySenderLanguage::italian: return "it";
    }
    // An equal record is not written again. A stored member that fromJson refuses is overwritten.
    return "en_GB";
}

// An empty name takes the system's zone. ICU gives an unknown name a GMT zone instead of failing,
// so a wrong name can move the day boundary without a null result.
std::unique_ptr<icu::Calendar> calendarIn(const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = timeZone.empty() ? icu::TimeZone::createDefault()
                                           : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone));
    std::unique_ptr<icu::Calendar> calendar(new icu::GregorianCalendar(zone, status));  // adopts the zone
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

// ICU counts months from 0. That does no harm here, as the values are only compared with each
// other.
struct Day {
    int32_t year = 0, month = 0, day = 0;
    bool operator==(const Day&) const = default;
};

// Moves the passed calendar to the given moment and leaves it there. ICU counts in milliseconds,
// hence the factor 1000.
Day dayOf(icu::Calendar& calendar, double seconds) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(seconds * 1000.0, status);
    return {calendar.get(UCAL_YEAR, status), calendar.get(UCAL_MONTH, status), calendar.get(UCAL_DATE, status)};
}

std::string formatDate(double seconds, bool sameYear, const std::string& timeZone, DisplaySenderLanguage language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(localeFor(language));
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    // "dMMMM" is a skeleton that names the fields; ICU picks their order and punctuation for the
    // locale. In British English it gives "5 March", and with the year "5 March 2023".
    icu::UnicodeString pattern = generator->getBestPattern(sameYear ? "dMMMM" : "dMMMMyyyy", status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    // The format takes ownership, hence release(). Without this step the date would be worded in
    // the system's zone, not in the one the days were counted in.
    if (auto calendar = calendarIn(timeZone)) format.adoptCalendar(calendar.release());
    icu::UnicodeString text;
    format.format(seconds * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// These words are stored in the records, and summaryText compares with "usbA" and "network", so a
// changed word would misread records already saved.
std::string toString(TarnHomeCable cable) {
    switch (cable) {
        case TarnHomeCable::thunderbolt2: return "thunderbolt2";
        case TarnHomeCable::thunderbolt3: return "thunderbolt3";
        case TarnHomeCable::usbA: return "usbA";
        case TarnHomeCable::network: return "network";
    }
    return "thunderbolt2";
}

std::optional<TarnHomeCable> tarnHomeCableFromString(std::string_view text) {
    if (text == "thunderbolt2") return TarnHomeCable::thunderbolt2;
    if (text == "thunderbolt3") return TarnHomeCable::thunderbolt3;
    if (text == "usbA") return TarnHomeCable::usbA;
    if (text == "network") return TarnHomeCable::network;
    return std::nullopt;
}

// The transport decides first; the model matters only when it is neither USB nor the network. An
// unknown model counts as Thunderbolt 2.
TarnHomeCable tarnHomeCable(TransportKind kind, const std::optional<std::string>& modelIdentifier) {
    if (kind == TransportKind::usbCable) return TarnHomeCable::usbA;
    if (kind == TransportKind::networkLink) return TarnHomeCable::network;
    if (!modelIdentifier) return TarnHomeCable::thunderbolt2;
    const std::string& m = *modelIdentifier;
    if (m.rfind("iMac", 0) == 0) {
        // "iMac" followed by a number: above 17 means a Thunderbolt 3 port.
        const char* digits = m.c_str() + 4;
        char* end = nullptr;
        // strtol stops at the comma: "iMac18,3" gives 18 and Thunderbolt 3, "iMac17,1" gives 17
        // and Thunderbolt 2. "iMacPro1,1" has no digit after "iMac", so `end` stays at `digits`
        // and the result is Thunderbolt 2.
        long major = std::strtol(digits, &end, 10);
        return end != digits && major > 17 ? TarnHomeCable::thunderbolt3 : TarnHomeCable::thunderbolt2;
    }
    if (m.rfind("Mac", 0) == 0) return TarnHomeCable::thunderbolt3;
    return TarnHomeCable::thunderbolt2;
}

// The identifier picks the size and the panel picks the variant: "iMac18,3" at 5120 by 2880 gets
// the 5K name, at any other size the plain 27-inch one. With no match, summaryText says "iMac".
std::optional<std::string> iMacModelNameKey(const std::optional<std::string>& model, int64_t panelWidth, int64_t panelHeight) {
    if (!model) return std::nullopt;
    for (const char* m : {"iMac15,1", "iMac17,1", "iMac18,3", "iMac19,1", "iMac20,1", "iMac20,2"})
        if (*model == m)
            return std::string(panelWidth == 5120 && panelHeight == 2880 ? "sender.home.model_27_5k" : "sender.home.model_27");
    for (const char* m : {"iMac16,1", "iMac16,2", "iMac18,1", "iMac18,2", "iMac19,2"})
        if (*model == m)
            return std::string(panelWidth == 4096 && panelHeight == 2304 ? "sender.home.model_21_4k" : "sender.home.model_21");
    return std::nullopt;
}

// Without a profile the model stays empty and the panel sizes stay 0, so a Thunderbolt session is
// recorded as "thunderbolt2".
void LastConnected::record(const Session& session, double date, UserDefaults& defaults) {
    LastConnected r;
    r.date = date;
    r.cable = toString(tarnHomeCable(session.transportKind, session.hasProfile ? session.profileModel : std::nullopt));
    if (session.hasProfile) {
        r.model = session.profileModel;
        r.panelWidth = session.panelWidth;
        r.panelHeight = session.panelHeight;
    }
    save(r, session.pairingRecordID, defaults);
}

void LastConnected::save(const LastConnected& record, const std::string& key, UserDefaults& defaults) {
    nlohmann::json all = loadAll(defaults);
    if (auto it = all.find(key); it != all.end())
        if (auto existing = fromJson(*it); existing && *existing == record) return;
    all[key] = toJson(record);
    std::string text;
    try {
        text = all.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // a text that is not UTF-8: nothing is written
    }
    defaults.set(kLastConnectedKey, DefaultsValue(bytesOf(text)));
}

std::optional<LastConnected> LastConnected::load(const std::string& key, const UserDefaults& defaults) {
    nlohmann::json all = loadAll(defaults);
    auto it = all.find(key);
    if (it == all.end()) return std::nullopt;
    return fromJson(*it);
}

std::string LastConnected::summaryText(const LastConnected& record, double now, const std::string& timeZone,
                                       DisplaySenderLanguage language, const TextLookup& lookup) {
    auto text = [&](std::string_view key, const LocalizationArguments& args) {
        return lookup ? lookup(key, language, args) : LocalizationStore::shared().text(key, language, args);
    };
    auto modelKey = iMacModelNameKey(record.model, record.panelWidth, record.panelHeight);
    LocalizationArguments args;
    args["model"] = modelKey ? text(*modelKey, {}) : std::string("iMac");
    // Any other stored word, "thunderbolt2" and "thunderbolt3" included, reads as Thunderbolt.
    args["cable"] = text(record.cable == "usbA"      ? "sender.connection.usb_link"
                         : record.cable == "network" ? "sender.connection.local_network"
                                                     : "sender.connection.thunderbolt_short",
                         {});
    auto calendar = calendarIn(timeZone);
    if (!calendar) return text("sender.home.last_connected_on", args);
    Day then = dayOf(*calendar, record.date);
    Day today = dayOf(*calendar, now);
    if (then == today) return text("sender.home.last_connected_today", args);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(now * 1000.0, status);
    // Steps back one calendar day, not 86400 s. At 00:30 on the Monday after a 23-hour Sunday, 24
    // hours back would be Saturday 23:30, while this gives Sunday.
    calendar->add(UCAL_DATE, -1, status);
    Day yesterday = dayOf(*calendar, calendar->getTime(status) / 1000.0);
    if (then == yesterday) return text("sender.home.last_connected_yesterday", args);
    // The year is shown when it differs from today's: 30 December 2023 seen on 2 January 2024 gets
    // it. A record dated after today also ends up here.
    args["date"] = formatDate(record.date, then.year == today.year, timeZone, language);
    return text("sender.home.last_connected_on", args);
}

}  // namespace tarnwick

/*
 * Turns DNS-SD browse and resolve results into a short, sorted list of iMacs that can be shown to
 * a person. BonjourSightingSource resolves an added instance and passes its TXT bytes on as an
 * event; IMacSightingBrowser puts each event through makeSighting and keeps the result under
 * instance and interface. Sizes, entry counts and UTF-8 are checked on the way, and a record that
 * fails gives no sighting. The browser runs from the first looker's start until the last one is
 * removed, and its table is emptied when it stops.
 */
#include "discovery/IMacSighting.hpp"

#include <algorithm>
#include <cctype>

#include "discovery/NudgeNetwork.hpp"
#include "discovery/TxtRecord.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

// Compared with >=, so 63 bytes, the longest DNS label, is the longest instance name accepted.
constexpr size_t kNameByteLimit = 64;
constexpr size_t kTxtLimit = 1024;
constexpr size_t kTxtEntryLimit = 16;

// Strict UTF-8 decoding into scalars.
std::optional<std::vector<uint32_t>> decodeStrict(const std::string& s) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<uint8_t>(s[i]);
        size_t need;
        // `min` is the smallest scalar that needs this many bytes. The bytes C0 AF decode to 0x2F,
        // below 0x80, so the overlong form is refused.
        uint32_t cp, min;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            need = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            need = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            need = 4, cp = b & 0x07, min = 0x10000;
        } else {
            return std::nullopt;
        }
        // Must come before the loop: it keeps s[i + k] inside the string when the last sequence is
        // cut short.
        if (i + need > s.size()) return std::nullopt;
        for (size_t k = 1; k < need; ++k) {
            auto c = static_cast<uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        out.push_back(cp);
        i += need;
    }
    return out;
}

// The inverse of decodeStrict. It does not check its input, so callers pass only scalars that
// decodeStrict accepted.
std::string encode(const std::vector<uint32_t>& scalars) {
    std::string out;
    for (uint32_t cp : scalars) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Nine is the length of the word with its space. One call removes one leading word, and a bare
// "Tarnwick" stays.
std::string dropProductWord(const std::string& s) { return startsWith(s, "Tarnwick ") ? s.substr(9) : s; }

// An empty value fails too, so the caller's field then stays an empty string.
bool onlyFrom(ByteView bytes, size_t maxLength, const std::string& extra) {
    if (bytes.empty() || bytes.size() > maxLength) return false;
    return std::all_of(bytes.begin(), bytes.end(), [&](uint8_t c) {
        return std::isalnum(c) || extra.find(char(c)) != std::string::npos;
    });
}

// The TXT record as lower-cased keys, or nothing when it is malformed.
std::optional<std::map<std::string, Bytes>> parseSightingTxt(ByteView txt) {
    if (txt.size() > kTxtLimit) return std::nullopt;
    std::map<std::string, Bytes> out;
    size_t i = 0, entries = 0;
    while (i < txt.size()) {
        // Each entry is a length byte and that many bytes: 9 and then "txtvers=1" moves `i` from 0
        // to 10. A length that runs past the end refuses the whole record.
        size_t len = txt[i];
        if (i + 1 + len > txt.size()) return std::nullopt;
        auto entry = txt.subspan(i + 1, len);
        i += 1 + len;
        if (entry.empty()) continue;
        if (++entries > kTxtEntryLimit) return std::nullopt;
        size_t eq = 0;
        while (eq < entry.size() && entry[eq] != '=') ++eq;
        // Skips "=value", which has no key. An entry without "=" has `eq` at its size and is kept
        // with an empty value.
        if (eq == 0) continue;
        auto keyBytes = entry.first(eq);
        if (std::any_of(keyBytes.begin(), keyBytes.end(), [](uint8_t c) { return c < 0x20 || c > 0x7E; })) continue;
        std::string key(keyBytes.begin(), keyBytes.end());
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        Bytes value = eq < entry.size() ? Bytes(entry.begin() + eq + 1, entry.end()) : Bytes{};
        // emplace keeps the first value, so a later duplicate is ignored, also when its key
        // differs only in case.
        out.emplace(std::move(key), std::move(value));
    }
    return out;
}

}  // namespace

std::optional<std::string> withoutControlAndBidiMarks(const std::string& utf8) {
    auto scalars = decodeStrict(utf8);
    if (!scalars) return std::nullopt;
    std::erase_if(*scalars, isControlOrBidiMark);
    return encode(*scalars);
}

std::optional<std::string> cleanSightingName(const std::string& utf8) {
    auto kept = withoutControlAndBidiMarks(utf8);
    if (!kept) return std::nullopt;
    // The word is dropped twice with a trim between: "Tarnwick  Tarnwick Desk" with two spaces
    // becomes "Tarnwick Desk", then "Desk".
    std::string s = trimWhitespace(dropProductWord(*kept));
    s = trimWhitespace(dropProductWord(s));
    std::string lowered = s;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lowered == "tarnwick") return std::nullopt;
    auto scalars = decodeStrict(s);
    // Cuts by scalars, not bytes, so no UTF-8 sequence is split. The cut can leave a space at the
    // end, hence the trim after it.
    if (scalars && scalars->size() > 64) scalars->resize(64);
    s = trimWhitespace(scalars ? encode(*scalars) : s);
    if (s.empty()) return std::nullopt;
    return s;
}

// Needs a valid "txtvers" and a usable name. The model and version are optional: a value that
// fails its check leaves the field empty and the sighting stands.
std::optional<IMacSighting> makeSighting(const std::string& instance, ByteView txtBytes) {
    if (instance.size() >= kNameByteLimit) return std::nullopt;
    auto txt = parseSightingTxt(txtBytes);
    if (!txt) return std::nullopt;
    auto vers = txt->find("txtvers");
    // One to three digits are let through, so std::stoi below gets at most 999 and cannot throw.
    // "0" and "000" are then refused.
    if (vers == txt->end() || vers->second.empty() || vers->second.size() > 3) return std::nullopt;
    if (!std::all_of(vers->second.begin(), vers->second.end(), [](uint8_t c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    if (std::stoi(stringOf(vers->second)) <= 0) return std::nullopt;
    std::optional<std::string> name;
    if (auto computer = txt->find("computer"); computer != txt->end()) name = cleanSightingName(stringOf(computer->second));
    // Also reached when "computer" is present but cleaning leaves nothing of it.
    if (!name) name = cleanSightingName(instance);
    if (!name) return std::nullopt;
    IMacSighting s{*name, "", ""};
    if (auto model = txt->find("model"); model != txt->end() && onlyFrom(model->second, 32, ","))
        s.model = stringOf(model->second);
    if (auto version = txt->find("version"); version != txt->end() && onlyFrom(version->second, 32, ".+-"))
        s.version = stringOf(version->second);
    return s;
}

// MARK: - The DNS-SD source

std::shared_ptr<BonjourSightingSource> BonjourSightingSource::make(std::shared_ptr<DnsSd> dnsSd) {
    return std::shared_ptr<BonjourSightingSource>(new BonjourSightingSource(std::move(dnsSd)));
}

void BonjourSightingSource::start(std::function<void(const IMacSightingEvent&)> deliver) {
    // A second start while browsing changes nothing, and the first `deliver` stays in use.
    if (browseRef_ || !dnsSd_) return;
    deliver_ = std::move(deliver);
    std::weak_ptr<BonjourSightingSource> weak = weak_from_this();
    browseRef_ = dnsSd_->browse(0, kNudgeServiceType, "local.", false, [weak](const DnsSd::BrowseEvent& e) {
        if (auto self = weak.lock()) self->browseResult(e);
    });
}

void BonjourSightingSource::browseResult(const DnsSd::BrowseEvent& event) {
    // One instance on two interfaces gets two keys, such as "4|Desk" and "5|Desk". The number
    // stands first, so a "|" in a name cannot make two keys equal.
    std::string key = std::to_string(event.interfaceIndex) + "|" + event.name;
    if (!event.added) {
        resolves_.erase(key);
        if (deliver_) deliver_({IMacSightingEvent::Kind::gone, event.name, event.interfaceIndex, {}});
        return;
    }
    // A repeated add keeps the resolve already held for that key.
    if (resolves_.count(key) || resolves_.size() >= IMacSightingBrowser::limit || event.name.size() >= kNameByteLimit) return;
    std::weak_ptr<BonjourSightingSource> weak = weak_from_this();
    std::string instance = event.name;
    uint32_t interface = event.interfaceIndex;
    auto ref = dnsSd_->resolve(interface, instance, event.type, event.domain,
                               [weak, instance, interface](const DnsSd::ResolveEvent& e) {
                                   auto self = weak.lock();
                                   if (!self || !e.ok || !self->deliver_) return;
                                   Bytes txt = e.txt.value_or(Bytes{});
                                   // Keeps one byte more than the limit, so that an oversized
                                   // record still fails in parseSightingTxt and is not cut to one
                                   // that looks valid.
                                   if (txt.size() > kTxtLimit + 1) txt.resize(kTxtLimit + 1);
                                   self->deliver_({IMacSightingEvent::Kind::seen, instance, interface, txt});
                               });
    // A resolve that could not start is not stored, so a later add of the same instance can try
    // again.
    if (ref) resolves_[key] = std::move(ref);
}

// Clearing browseRef_ lets start work again, and the empty deliver_ makes a resolve callback that
// still arrives do nothing.
void BonjourSightingSource::stop() {
    browseRef_.reset();
    resolves_.clear();
    deliver_ = nullptr;
}

// MARK: - The browser

std::shared_ptr<IMacSightingBrowser> IMacSightingBrowser::make(std::shared_ptr<IMacSightingSource> source) {
    return std::shared_ptr<IMacSightingBrowser>(new IMacSightingBrowser(std::move(source)));
}

namespace {
const char* lookerName(IMacSightingBrowser::Looker looker) {
    return looker == IMacSightingBrowser::Looker::walk ? "setup walk" : "home window";
}
}  // namespace

void IMacSightingBrowser::start(Looker looker) {
    if (lookers_.insert(looker).second) Log("discovery").info("discovery: the {} looks for iMacs nearby", lookerName(looker));
    if (isRunning_) return;
    // Set before the source starts, because handle drops events while this is false and the source
    // may deliver at once.
    isRunning_ = true;
    std::weak_ptr<IMacSightingBrowser> weak = weak_from_this();
    if (source_)
        source_->start([weak](const IMacSightingEvent& e) {
            if (auto self = weak.lock()) self->handle(e);
        });
}

void IMacSightingBrowser::removeLooker(Looker looker) {
    if (lookers_.erase(looker) > 0)
        Log("discovery").info("discovery: the {} no longer looks for iMacs nearby", lookerName(looker));
    if (lookers_.empty()) stop();
}

void IMacSightingBrowser::stop() {
    lookers_.clear();
    if (!isRunning_) return;
    // Cleared before the source stops, so an event that arrives during the stop cannot refill the
    // table.
    isRunning_ = false;
    Log("discovery").info("discovery: no one looks for iMacs nearby: the browser stops");
    if (source_) source_->stop();
    seen_.clear();
}

void IMacSightingBrowser::handle(const IMacSightingEvent& event) {
    if (!isRunning_) return;
    auto key = std::make_pair(event.instance, event.interface);
    if (event.kind == IMacSightingEvent::Kind::gone) {
        seen_.erase(key);
        return;
    }
    auto sighting = makeSighting(event.instance, event.txt);
    // A record that has turned invalid removes the earlier sighting, so no old name or version
    // stays on show.
    if (!sighting) {
        seen_.erase(key);
        return;
    }
    auto it = seen_.find(key);
    // A known key is updated even when the table is full; the limit applies to new keys.
    if (it != seen_.end())
        it->second = *sighting;
    else if (seen_.size() < limit)
        seen_.emplace(key, *sighting);
}

std::vector<IMacSighting> IMacSightingBrowser::sightings() const {
    std::vector<std::pair<std::string, IMacSighting>> kept;
    std::string last;
    // Needed because `last` starts empty: without it an instance with an empty name would count as
    // a repeat.
    bool first = true;
    for (const auto& [key, sighting] : seen_) {  // ordered by instance, then interface
        if (!first && key.first == last) continue;
        kept.push_back({key.first, sighting});
        last = key.first;
        first = false;
    }
    // Equal names are ordered by instance, so the list keeps its order from one call to the next.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.second.name != b.second.name) return a.second.name < b.second.name;
        return a.first < b.first;
    });
    std::vector<IMacSighting> out;
    for (auto& [instance, s] : kept) out.push_back(std::move(s));
    return out;
}

}  // namespace tarnwick

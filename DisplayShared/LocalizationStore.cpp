/*
 * Turns a key, a language and arguments into finished text. text fetches the language's table and
 * the English one through table, which on first use walks the candidate files and caches the first
 * that reads as a valid table. The raw text then goes through fillPlaceholders, after
 * devicePhrases has supplied the wording for the receiving device if the text asks for it. The
 * cache and the load counter are shared between threads and guarded by one mutex, while the phrase
 * sets are constant and need none. The file helpers report trouble as an empty result, so a bad
 * candidate merely leads to the next one.
 */
#include "DisplayShared/LocalizationStore.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "DisplayShared/ShownText.hpp"
#include "platform/Environment.hpp"
#include "platform/JsonObjectReader.hpp"
#include "platform/ResourceFolder.hpp"


namespace tarnwick {

namespace {

using KeySet = std::unordered_set<std::string_view>;

// The key sets that choose a device phrase. Membership is an exact match.
struct DeviceKeySets {
    // The sets hold views of string literals, which last as long as the program, so no view can
    // dangle. A text that gains a device placeholder needs its key in the right set of each
    // language; otherwise it gets that language's last row.
    KeySet sentenceStart{"sender.cable.receiverUnavailable", "sender.cable.sessionFailed", "sender.mode_line_4",
                         "sender.settings.cable_only", "sender.toggle.sleep_with_mac_detail"};
    // Only the English and German tables have a plural row. In French and Italian these keys fall
    // to the last row and give the kind word unchanged.
    KeySet plural{"sender.home.imacs", "sender.home.sending_to_many", "sender.multi_session_summary_connected",
                  "sender.multi_session_summary_streaming", "sender.toggle.default_stream_audio"};
    KeySet englishIndefinite{"sender.discovery_hint"};
    // Read for English only, where it drops the article from both forms. The same key may need a
    // preposition elsewhere: "sender.v4.short_sound" gives "iMac" in English, "am iMac" in German
    // and "sur l’iMac" in French.
    KeySet bare{"sender.automation.active_imac", "sender.automation.remember", "sender.button.remove_session",
                "sender.cable.noPeer", "sender.cable.wrongInterface", "sender.display_profiles.hint",
                "sender.home.imac_settings", "sender.home.sending_to", "sender.home.settings_hint",
                "sender.label.receiver", "sender.label.receiver_ip", "sender.mode_line_1", "sender.multi_session_hint",
                "sender.onboarding.nav.imac_app", "sender.panel.empty_title", "sender.panel.imac_only",
                "sender.panel.ms_to_panel", "sender.panel.no_imac", "sender.session_title", "sender.toggle.imac_input",
                "sender.toggle.sound_on_imac", "sender.toggle.stream_audio", "sender.tooltip.top_bar",
                "sender.v4.apply_on_connect", "sender.v4.imac_address", "sender.v4.ready_title", "sender.v4.short_sound"};
    KeySet germanFrom{"sender.settings.imac_shortcuts", "sender.toggle.imac_input_detail"};
    KeySet germanAt{"sender.v4.km_mac", "sender.v4.play_sound", "sender.v4.short_sound"};
    KeySet germanTo{"sender.panel.ms_to_panel", "sender.panel.ms_to_panel_help", "sender.v4.km_mac_detail"};
    KeySet germanGenitive{"sender.permission.automation.detail", "sender.permission.imac.open_unavailable",
                          "sender.permission.inputMonitoring.detail", "sender.settings.imac_address_detail",
                          "sender.settings.no_shortcuts_detail", "sender.toggle.even_edges_detail",
                          "sender.toggle.momentum_pacing", "sender.toggle.sound_on_imac_detail", "sender.v4.km_imac",
                          "sender.v4.km_imac_detail", "sender.v4.momentum_detail", "sender.v4.play_sound_detail"};
    KeySet germanAccusative{"sender.cable.noReceiver", "sender.display_profiles.hint", "sender.onboarding.tip_drag",
                            "sender.panel.empty_body", "sender.permission.localNetwork.detail",
                            "sender.settings.arrangement_detail", "sender.settings.restart_picture_detail",
                            "sender.stream_hint_1", "sender.toggle.imac_output_detail", "sender.toggle.sound_on_imac",
                            "sender.toggle.stream_audio", "sender.waiting_receiver_profile"};
    KeySet germanDative{"sender.diagnostics.frames_shown", "sender.panel.fps_help",
                        "sender.permission.imac.accessibility.missing", "sender.permission.imac.inputMonitoring.missing",
                        "sender.permission.imac.open", "sender.permission.imac.opened",
                        "sender.permission.microphone.detail", "sender.settings.this_mac_address_detail",
                        "sender.toggle.large_cursor", "sender.toggle.larger_pointer_detail",
                        "sender.v4.builtin_refresh_60_detail"};
    KeySet germanNominative{"sender.multi_session_hint", "sender.settings.setup_check_detail"};
    KeySet germanIndefiniteAccusative{"sender.tooltip.top_bar"};
    KeySet germanIndefinite{"sender.cable.noPeer", "sender.panel.empty_title", "sender.panel.no_imac",
                            "sender.v4.ready_title"};
    KeySet frenchOf{"sender.label.receiver_ip", "sender.mode_line_1", "sender.onboarding.nav.imac_app",
                    "sender.panel.ms_to_panel_help", "sender.permission.automation.detail",
                    "sender.permission.imac.open_unavailable", "sender.permission.inputMonitoring.detail",
                    "sender.settings.imac_address_detail", "sender.settings.no_shortcuts_detail",
                    "sender.toggle.even_edges_detail", "sender.toggle.imac_input", "sender.toggle.momentum_pacing",
                    "sender.toggle.sound_on_imac", "sender.toggle.sound_on_imac_detail", "sender.toggle.stream_audio",
                    "sender.v4.imac_address", "sender.v4.km_imac", "sender.v4.km_imac_detail",
                    "sender.v4.momentum_detail", "sender.v4.play_sound_detail", "sender.waiting_receiver_profile"};
    KeySet frenchOn{"sender.cable.noReceiver", "sender.diagnostics.frames_shown", "sender.panel.fps_help",
                    "sender.permission.imac.open", "sender.permission.imac.opened",
                    "sender.permission.microphone.detail", "sender.toggle.large_cursor",
                    "sender.toggle.larger_pointer_detail", "sender.v4.builtin_refresh_60_detail", "sender.v4.km_mac",
                    "sender.v4.play_sound", "sender.v4.short_sound"};
    KeySet frenchToward{"sender.onboarding.tip_drag", "sender.panel.ms_to_panel"};
    KeySet frenchIndefinite{"sender.cable.noPeer", "sender.discovery_hint", "sender.panel.no_imac"};
    KeySet frenchDefinite{"sender.automation.active_imac", "sender.button.remove_session", "sender.panel.cant_reach",
                          "sender.panel.empty_body", "sender.permission.imac.accessibility.missing",
                          "sender.permission.imac.inputMonitoring.missing", "sender.permission.localNetwork.detail",
                          "sender.settings.arrangement_detail", "sender.settings.imac_shortcuts",
                          "sender.settings.restart_picture_detail", "sender.settings.setup_check_detail",
                          "sender.settings.this_mac_address_detail", "sender.stream_hint_1",
                          "sender.toggle.imac_input_detail", "sender.toggle.imac_output",
                          "sender.toggle.imac_output_detail", "sender.v4.km_mac_detail"};
    KeySet italianOf{"sender.label.receiver_ip", "sender.mode_line_1", "sender.onboarding.nav.imac_app",
                     "sender.panel.ms_to_panel_help", "sender.permission.automation.detail",
                     "sender.permission.imac.open_unavailable", "sender.permission.inputMonitoring.detail",
                     "sender.settings.imac_address_detail", "sender.settings.no_shortcuts_detail",
                     "sender.toggle.even_edges_detail", "sender.toggle.imac_input", "sender.toggle.momentum_pacing",
                     "sender.toggle.sound_on_imac_detail", "sender.v4.imac_address", "sender.v4.km_imac",
                     "sender.v4.km_imac_detail", "sender.v4.momentum_detail", "sender.v4.play_sound_detail",
                     "sender.waiting_receiver_profile"};
    KeySet italianOn{"sender.cable.noReceiver", "sender.diagnostics.frames_shown", "sender.onboarding.tip_drag",
                     "sender.panel.fps_help", "sender.permission.imac.open", "sender.permission.imac.opened",
                     "sender.permission.microphone.detail", "sender.toggle.large_cursor",
                     "sender.toggle.larger_pointer_detail", "sender.v4.builtin_refresh_60_detail", "sender.v4.km_mac",
                     "sender.v4.play_sound"};
    KeySet italianTo{"sender.panel.ms_to_panel", "sender.settings.imac_shortcuts",
                     "sender.settings.this_mac_address_detail", "sender.toggle.imac_input_detail",
                     "sender.toggle.sound_on_imac", "sender.toggle.stream_audio"};
    KeySet italianIndefinite{"sender.cable.noPeer", "sender.discovery_hint", "sender.panel.empty_title",
                             "sender.panel.no_imac"};
    KeySet italianDefinite{"sender.automation.active_imac", "sender.panel.cant_reach", "sender.panel.empty_body",
                           "sender.permission.imac.accessibility.missing",
                           "sender.permission.imac.inputMonitoring.missing", "sender.permission.localNetwork.detail",
                           "sender.settings.arrangement_detail", "sender.settings.restart_picture_detail",
                           "sender.settings.setup_check_detail", "sender.stream_hint_1", "sender.toggle.imac_output",
                           "sender.toggle.imac_output_detail", "sender.v4.km_mac_detail"};
};

const DeviceKeySets& keySets() {
    // Built once, on the first call; the language makes that initialisation thread-safe. The sets
    // are constant from then on, so text can reach them without holding the cache mutex.
    static const DeviceKeySets sets;
    return sets;
}

// One row of a phrase table: the phrase for the kind word "iMac", and the
// prefix and suffix put around any other kind word.
struct PhraseRow {
    const KeySet* keys;  // null: any other key
    std::string_view imac;
    std::string_view prefix;
    std::string_view suffix = "";
};

// The first row that matches wins, so row order decides if a key is ever put in two sets of one
// language. The word "iMac" takes its ready-made phrase, because elision or a plural can change
// more than a prefix would; with the row for italianOf, "iMac" gives "dell’iMac" and "MacBook"
// gives "del " + "MacBook".
std::string pick(std::initializer_list<PhraseRow> rows, std::string_view key, std::string_view kind) {
    for (const auto& row : rows) {
        if (row.keys && !row.keys->contains(key)) continue;
        if (kind == "iMac") return std::string(row.imac);
        return std::string(row.prefix) + std::string(kind) + std::string(row.suffix);
    }
    // Reached only if no row matches. The tables in devicePhrases each end with a null row, which
    // accepts any key.
    return std::string(kind);
}

std::filesystem::path executableFolder() {
    std::error_code ec;
    // On Linux this link names the running program's file. If it can't be read, the empty path
    // returned here makes textualParent give an empty text, and developmentRoot then skips its
    // climb through the folders.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// The parent folder by text: the path with its last component removed.
std::string textualParent(const std::string& path) {
    // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b". "/a" gives "/", "/" gives
    // itself, and a name without a slash gives an empty text. The disk is not consulted: links and
    // ".." are taken as written.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::optional<std::filesystem::path> developmentRoot() {
    auto qualifies = [](const std::string& folder) {
        std::error_code ec;
        // The English table marks a development root. An empty folder is refused first, since it
        // would turn the test into a relative path looked up in the current folder. A file system
        // error counts as not found.
        return !folder.empty() && std::filesystem::exists(std::filesystem::path(folder) / "resources" / "en.json", ec);
    };
    std::vector<std::string> tries;
    // The parent of the named folder is tried, not the folder itself: SRCROOT=/work/app/linux adds
    // /work/app.
    for (const char* name : {"SRCROOT", "PROJECT_DIR"})
        if (auto value = Environment::get(name); value && !value->empty()) tries.push_back(textualParent(*value));
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec).string();
    // On an error cwd is empty and says nothing about the real folder, so neither it nor its
    // parent is added.
    if (!ec) {
        tries.push_back(cwd);
        tries.push_back(textualParent(cwd));
    }
    // The climb starts one level above the program's own folder. For /src/app/build/bin/tool it
    // adds /src/app/build, /src/app and /src; then "/" is shorter than two characters and ends the
    // loop. The count of 16 bounds the climb in deep trees.
    std::string folder = textualParent(executableFolder().string());
    for (int i = 0; i < 16 && folder.size() >= 2; ++i) {
        tries.push_back(folder);
        folder = textualParent(folder);
    }
    // The order of the list is the order of preference: environment variables, then the current
    // folder and its parent, then the folders above the program, nearest first.
    for (const auto& t : tries)
        if (qualifies(t)) return std::filesystem::path(t);
    return std::nullopt;
}

}  // namespace

std::optional<std::unordered_map<std::string, std::string>> readLocalizationTable(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing file is an ordinary case, since several candidate places are tried for each
    // language.
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    // A failed parse becomes a JSON null, which the object test below rejects, so malformed text
    // and a wrong top-level type end the same way.
    auto json = parseBoundedJson(std::string_view(text)).value_or(nlohmann::json());
    if (!json.is_object()) return std::nullopt;
    std::unordered_map<std::string, std::string> table;
    for (const auto& [key, value] : json.items()) {
        // One value that is not a string rejects the whole file, not just its entry, and table
        // moves on to the next candidate. An empty object passes and counts as a loaded table.
        if (!value.is_string()) return std::nullopt;
        table.emplace(key, value.get<std::string>());
    }
    return table;
}

std::string fillPlaceholders(std::string_view text, const LocalizationArguments& args) {
    // With no arguments the text comes back unchanged, placeholders included.
    if (args.empty() || text.find("%{") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    // One pass from left to right. Filled values go straight to out and i moves past the
    // placeholder, so a value that itself contains "%{name}" is not expanded. A "%" at the very
    // end or before another character is plain text: "%{n} of 100%" with n = 3 gives "3 of 100%".
    while (i < text.size()) {
        const char c = text[i];
        if (c != '%' || i + 1 >= text.size() || text[i + 1] != '{') {
            out += c;
            ++i;
            continue;
        }
        // The nearest "}" closes the placeholder, and a second "%{" before it is part of the name:
        // "%{a%{b}" asks for the name "a%{b" and, if that is unknown, is copied whole without
        // filling b.
        const auto close = text.find('}', i + 2);
        if (close == std::string_view::npos) {
            out += '%';  // the "{" is then copied as an ordinary character
            ++i;
            continue;
        }
        // The length leaves out the two opening characters and the brace: in "%{mac}" at i = 0,
        // close is 5 and the name is the 3 characters from position 2.
        const auto name = text.substr(i + 2, close - (i + 2));
        if (auto it = args.find(name); it != args.end()) {
            out += isolatedForShowing(it->second);
        } else {
            out.append(text.substr(i, close + 1 - i));
        }
        i = close + 1;
    }
    return out;
}

// The running form depends on the key; the sentence-start form depends on language and kind, and
// on the key only for the bare English ones. In English "sender.panel.fps_help" gives "the iMac"
// and "The iMac", while "sender.home.sending_to" gives "iMac" for both. The kind is compared
// exactly, so "imac" would be treated as some other word.
DevicePhrases devicePhrases(std::string_view key, DisplaySenderLanguage language, std::string_view kind) {
    const auto& s = keySets();
    const bool imac = kind == "iMac";
    const bool macBook = kind == "MacBook";
    const std::string k(kind);
    switch (language) {
    case DisplaySenderLanguage::english: {
        const std::string start = s.bare.contains(key) ? k : (imac ? "The iMac" : "The " + k);
        return {pick({{&s.sentenceStart, "The iMac", "The "},
                      {&s.plural, "iMacs", "", "s"},
                      {&s.englishIndefinite, "an iMac", "a "},
                      {&s.bare, "iMac", ""},
                      {nullptr, "the iMac", "the "}},
                     key, kind),
                start};
    }
    case DisplaySenderLanguage::german: {
        // MacBook is neuter in German and takes "das"; other kind words are given masculine
        // articles.
        const std::string start = macBook ? "Das MacBook" : "Der " + k;
        // The table below has no row for these keys, so they must return here; otherwise they
        // would reach the last row and lose their article.
        if (s.sentenceStart.contains(key)) return {start, start};
        // The row's prefix would give "den MacBook". Only the accusative and nominative need this
        // detour, because "vom", "am", "zum", "des" and "dem" are the same for masculine and
        // neuter.
        if (s.germanAccusative.contains(key) && macBook) return {"das MacBook", start};
        if (s.germanNominative.contains(key) && macBook) return {"das MacBook", start};
        // For a key in no German set the last row gives the kind word without an article, unlike
        // English, where the last row adds "the".
        return {pick({{&s.germanFrom, "vom iMac", "vom "},
                      {&s.germanAt, "am iMac", "am "},
                      {&s.germanTo, "zum iMac", "zum "},
                      {&s.germanGenitive, "des iMac", "des "},
                      {&s.germanAccusative, "den iMac", "den "},
                      {&s.germanDative, "dem iMac", "dem "},
                      {&s.germanNominative, "der iMac", "der "},
                      {&s.germanIndefiniteAccusative, "einen iMac", "ein "},
                      {&s.germanIndefinite, "ein iMac", "ein "},
                      {&s.plural, "iMacs", "", "s"},
                      {nullptr, "iMac", ""}},
                     key, kind),
                start};
    }
    case DisplaySenderLanguage::french:
        return {pick({{&s.sentenceStart, "L\u2019iMac", "Le "},
                      {&s.frenchOf, "de l\u2019iMac", "du "},
                      {&s.frenchOn, "sur l\u2019iMac", "sur le "},
                      {&s.frenchToward, "vers l\u2019iMac", "vers le "},
                      {&s.frenchIndefinite, "un iMac", "un "},
                      {&s.frenchDefinite, "l\u2019iMac", "le "},
                      {nullptr, "iMac", ""}},
                     key, kind),
                imac ? "L\u2019iMac" : "Le " + k};
    case DisplaySenderLanguage::italian:
        // Article and preposition fuse in Italian, and the elided form differs from the plain one:
        // "sull’iMac", but "sul MacBook".
        return {pick({{&s.sentenceStart, "L\u2019iMac", "Il "},
                      {&s.italianOf, "dell\u2019iMac", "del "},
                      {&s.italianOn, "sull\u2019iMac", "sul "},
                      {&s.italianTo, "all\u2019iMac", "al "},
                      {&s.italianIndefinite, "un iMac", "un "},
                      {&s.italianDefinite, "l\u2019iMac", "il "},
                      {nullptr, "iMac", ""}},
                     key, kind),
                imac ? "L\u2019iMac" : "Il " + k};
    case DisplaySenderLanguage::chinese:
        // Chinese has no articles or cases, so the kind word serves in both places.
        return {k, k};
    }
    // Reached only by a value outside the five enumerators; it still returns a usable phrase.
    return {k, k};
}

LocalizationStore& LocalizationStore::shared() {
    static LocalizationStore store(&LocalizationStore::defaultCandidates);
    return store;
}

LocalizationStore::LocalizationStore(std::function<CandidateList(std::string_view)> candidates)
    : candidates_(std::move(candidates)) {}

// Lists places without checking that they exist; table does that by trying to read them. For "de"
// the order is de.json in the resources folder, the same name in its Languages folder, then the
// development root's resources.
LocalizationStore::CandidateList LocalizationStore::defaultCandidates(std::string_view fileCode) {
    const std::string file = std::string(fileCode) + ".json";
    CandidateList out;
    const std::filesystem::path resources = ResourceFolder::path();
    if (!resources.empty()) {
        out.push_back(resources / file);
        out.push_back(resources / "Languages" / file);
    }
    if (auto root = developmentRoot()) out.push_back(*root / "resources" / file);
    return out;
}

const LocalizationStore::Table& LocalizationStore::table(DisplaySenderLanguage language) {
    const auto name = toString(language);
    // The cache is keyed by the raw text ("italian"), while the files are named by the code
    // ("it").
    if (auto it = tableCache_.find(name); it != tableCache_.end()) return *it->second;
    auto table = std::make_unique<Table>();
    // The candidate function runs with cacheMutex_ held, so it must not call text or tableLoads on
    // the same store: the mutex is not recursive.
    for (const auto& candidate : candidates_(languageCode(language))) {
        // Tables are not merged. The first file that reads correctly supplies the whole language,
        // and later candidates are not opened. Rejected files don't raise the counter.
        if (auto loaded = readLocalizationTable(candidate)) {
            ++loads_;
            *table = std::move(*loaded);
            break;
        }
    }
    // An empty table is kept too: a language without files is not tried again.
    return *tableCache_.emplace(std::string(name), std::move(table)).first->second;
}

size_t LocalizationStore::tableLoads() const {
    std::lock_guard lock(cacheMutex_);
    return loads_;
}

std::string LocalizationStore::text(std::string_view key, DisplaySenderLanguage language,
                                    const LocalizationArguments& args) {
    // These pointers are used after the lock is released. They stay valid because cached tables
    // are neither removed nor replaced, and adding another language doesn't move them.
    const Table* own;
    const Table* english;
    {
        std::lock_guard lock(cacheMutex_);
        own = &table(language);
    }
    if (language == DisplaySenderLanguage::english) {
        english = own;
    } else {
        // The first lock has ended with its block, so taking the mutex again can't deadlock. For
        // English no second lookup is needed.
        std::lock_guard lock(cacheMutex_);
        english = &table(DisplaySenderLanguage::english);
    }
    // Tables are never changed once cached, so reading them unlocked is safe.
    std::string raw;
    // The table's default hash can't look up a string_view, hence the copy of the key. An entry
    // with an empty text counts as found and does not fall back to English.
    if (auto it = own->find(std::string(key)); it != own->end()) {
        raw = it->second;
    } else if (auto en = english->find(std::string(key)); en != english->end()) {
        raw = en->second;
    } else {
        raw = "[[" + std::string(key) + "]]";
    }

    const bool wantsDevice = raw.find("%{device}") != std::string::npos || raw.find("%{Device}") != std::string::npos;
    // Phrases are worked out only when the text uses one and the caller hasn't given both. If the
    // caller gave one of them, emplace below keeps that value and adds just the other.
    if (wantsDevice && !(args.contains("device") && args.contains("Device"))) {
        auto filled = args;
        auto kind = args.find("deviceKind");
        // Without a "deviceKind" argument the receiver is worded as an iMac.
        const auto phrases = devicePhrases(key, language, kind != args.end() ? std::string_view(kind->second) : "iMac");
        filled.emplace("device", phrases.running);
        filled.emplace("Device", phrases.sentenceStart);
        return fillPlaceholders(raw, filled);
    }
    return fillPlaceholders(raw, args);
}

std::function<std::string(std::string_view, const LocalizationArguments&)> textLookup(DisplaySenderLanguage language) {
    // Captures only the language, by value, and asks for the shared store at each call, so the
    // function can be kept and copied freely.
    return [language](std::string_view key, const LocalizationArguments& args) {
        return LocalizationStore::shared().text(key, language, args);
    };
}

std::string localizedTitle(DisplayCaptureSource source, DisplaySenderLanguage language) {
    return LocalizationStore::shared().text(localizedTitleKey(source), language);
}

}  // namespace tarnwick

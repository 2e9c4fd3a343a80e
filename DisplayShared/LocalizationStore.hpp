#pragma once
// The one lookup behind every visible text: a key, a language and named
// arguments in, a finished text out. One table per language, read from
// "<code>.json" on first use and kept for the life of the process. A key the
// language lacks falls back to English, then to "[[key]]". "%{name}"
// placeholders are filled from the arguments; "%{device}" and "%{Device}" are
// filled by the store with the receiving device's phrase for the key.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

using LocalizationArguments = std::map<std::string, std::string, std::less<>>;

class LocalizationStore {
public:
    // The process-wide store over the default table locations.
    static LocalizationStore& shared();

    // A store whose table file for code C is looked for at each candidate
    // function's answer, in order (tests give their own).
    using CandidateList = std::vector<std::filesystem::path>;
    explicit LocalizationStore(std::function<CandidateList(std::string_view fileCode)> candidates);

    // Never fails; callable from any thread.
    std::string text(std::string_view key, DisplaySenderLanguage language, const LocalizationArguments& args = {});

    // The default candidate files for a file code: the resources folder the
    // build names, then a development root found from SRCROOT, PROJECT_DIR,
    // the current folder or the executable's folders.
    static CandidateList defaultCandidates(std::string_view fileCode);

    // How many times a table file was read (tests check the cache).
    size_t tableLoads() const;

private:
    using Table = std::unordered_map<std::string, std::string>;
    const Table& table(DisplaySenderLanguage language);  // cacheMutex_ held

    std::function<CandidateList(std::string_view)> candidates_;
    mutable std::mutex cacheMutex_;
    std::map<std::string, std::unique_ptr<Table>, std::less<>> tableCache_;
    size_t loads_ = 0;
};

// Reads one table file: a JSON object whose every value is a string; nothing
// for any other content.
std::optional<std::unordered_map<std::string, std::string>> readLocalizationTable(const std::filesystem::path& file);

// The placeholder filling: "%{name}" from `args`; unknown names, "%{}" and an
// unclosed "%{" stay as written; values are not scanned again. A value with
// right-to-left letters goes in isolated (isolatedForShowing).
std::string fillPlaceholders(std::string_view text, const LocalizationArguments& args);

struct DevicePhrases {
    std::string running;        // "device"
    std::string sentenceStart;  // "Device"
    bool operator==(const DevicePhrases&) const = default;
};
DevicePhrases devicePhrases(std::string_view key, DisplaySenderLanguage language, std::string_view kindWord);

// The shared store's lookup bound to one language (for models that take a
// text lookup, such as the blocked-pairing line).
std::function<std::string(std::string_view key, const LocalizationArguments& args)> textLookup(
    DisplaySenderLanguage language);

// The capture source's label in a language.
std::string localizedTitle(DisplayCaptureSource source, DisplaySenderLanguage language);

}  // namespace tarnwick

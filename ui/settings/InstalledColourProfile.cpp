/*
 * Finds display colour profiles on disk and returns them with their descriptions in reading order.
 * A scan walks each folder, filters by extension and then by header, and has Little CMS open what
 * remains to get its name. Files that cannot be read or have no description are left out without
 * an error. fromFile applies neither filter and needs only a description.
 */
#include "ui/settings/InstalledColourProfile.hpp"

#include <lcms2.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/HomePaths.hpp"

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

constexpr size_t kHeaderPrefix = 16;
constexpr size_t kDeviceClassOffset = 12;

fs::path expandHome(const std::string& folder) {
    if (folder == "~") return HomePaths::home();
    // Dropping both characters leaves a relative path; with its slash kept it would be absolute
    // and replace the home folder when joined. Forms such as "~name/x" pass through unchanged.
    if (folder.starts_with("~/")) return HomePaths::home() / folder.substr(2);
    return folder;
}

bool hasProfileExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".icc" || ext == ".icm";
}

// Only the first 16 bytes are read: bytes 12 to 15 hold the device class.
bool isDisplayClass(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::array<char, kHeaderPrefix> header{};
    in.read(header.data(), header.size());
    // A file shorter than 16 bytes is refused here, before the comparison looks at bytes it did
    // not supply.
    if (in.gcount() != static_cast<std::streamsize>(header.size())) return false;
    return std::memcmp(header.data() + kDeviceClassOffset, "mntr", 4) == 0;
}

// Lets unique_ptr close the profile on each way out of description; it does not call this for a
// null handle.
struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};

std::optional<std::string> description(const fs::path& file) {
    std::unique_ptr<void, ProfileCloser> profile(cmsOpenProfileFromFile(file.c_str(), "r"));
    if (!profile) return std::nullopt;
    // Called without a buffer, it returns the size needed in bytes, not characters; the second
    // call fills the buffer.
    const cmsUInt32Number bytes = cmsGetProfileInfo(profile.get(), cmsInfoDescription, "en", "US", nullptr, 0);
    if (bytes == 0) return std::nullopt;
    // The extra element stays zero and ends the text, which fromUTF32 needs because -1 makes it
    // read up to a zero. With four-byte characters, 48 bytes give 13 elements.
    std::vector<wchar_t> wide(bytes / sizeof(wchar_t) + 1, L'\0');
    cmsGetProfileInfo(profile.get(), cmsInfoDescription, "en", "US", wide.data(), bytes);
    // The cast below needs wchar_t as wide as a UTF-32 unit; where it is 16 bits the build stops
    // here.
    static_assert(sizeof(wchar_t) == sizeof(UChar32));
    std::string utf8;
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(wide.data()), -1).toUTF8String(utf8);
    return utf8;
}

void collect(const fs::path& folder, std::vector<InstalledColourProfile>& out) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // Errors land in ec instead of being thrown: a missing folder adds nothing, and a failure
    // midway ends this folder's walk but keeps what was found.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& file = it->path();
        // The name is checked first, so files with other extensions are not opened.
        if (!hasProfileExtension(file) || !isDisplayClass(file)) continue;
        if (auto name = description(file)) out.push_back({file, std::move(*name)});
    }
}

void sortByName(std::vector<InstalledColourProfile>& profiles) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !collator) {
        // Without a collator the names sort by their bytes, which puts "Z" before "a".
        std::stable_sort(profiles.begin(), profiles.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return;
    }
    // Digits compare as numbers, so "Display 9" comes before "Display 10".
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // The stable sort leaves profiles with equal names in the order the folders were scanned.
    std::stable_sort(profiles.begin(), profiles.end(), [&](const auto& a, const auto& b) {
        UErrorCode s = U_ZERO_ERROR;
        return collator->compareUTF8(a.name, b.name, s) == UCOL_LESS;
    });
}

}  // namespace

std::vector<std::string> InstalledColourProfile::defaultFolders() {
    return {"/usr/share/color/icc", "/var/lib/colord/icc", "~/.local/share/icc"};
}

std::vector<InstalledColourProfile> InstalledColourProfile::scan(const std::vector<std::string>& folders) {
    std::vector<InstalledColourProfile> out;
    for (const auto& folder : folders) collect(expandHome(folder), out);
    sortByName(out);
    return out;
}

std::optional<InstalledColourProfile> InstalledColourProfile::fromFile(const fs::path& file) {
    auto name = description(file);
    if (!name) return std::nullopt;
    return InstalledColourProfile{file, std::move(*name)};
}

}  // namespace tarnwick

/*
 * Finds other installed copies of the app and words a warning about them. duplicateCopiesWarning
 * gathers candidates from a folder scan and from desktop entries, then otherCopies brings the
 * paths to one form, removes the running copy and compares bundle identifiers. Both searches share
 * one tree walk, whose visitor decides at each entry whether to go on, stay out of a folder or
 * stop. The work touches the disk, so runInBackground takes it off the main queue and returns
 * there only with a text.
 */
#include "app/DuplicateAppFinder.hpp"

#include <algorithm>
#include <fstream>
#include <set>

#include "app/AppBundle.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/MainQueue.hpp"

namespace tarnwick::DuplicateAppFinder {

namespace fs = std::filesystem;

namespace {

bool isHidden(const fs::path& p) {
    const auto name = p.filename().string();
    return !name.empty() && name.front() == '.';
}

// The program of an Exec or TryExec value: its first word, quotes removed.
std::string programOf(std::string value) {
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    // Quotes let the path hold spaces: "/opt/My App.app/Contents/MacOS/x" %U gives the whole path
    // without its quotes, where a cut at the first space would leave /opt/My. Without a closing
    // quote the rest of the value is taken.
    if (!value.empty() && value.front() == '"') {
        const auto end = value.find('"', 1);
        return value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return value.substr(0, value.find(' '));
}

// The bundle around a program path ("…/X.app/Contents/MacOS/x" → "…/X.app").
std::optional<std::string> bundleAround(const std::string& program) {
    // The first ".app/" wins, so a program in a nested bundle leads to the outermost one. For
    // "/opt/X.app/Contents/MacOS/x" the match is at 6 and the first 6 + 4 characters are
    // "/opt/X.app". A bare command name such as "x" has no bundle, and a relative path is turned
    // down.
    const auto at = program.find(".app/");
    if (at == std::string::npos || program.front() != '/') return std::nullopt;
    return program.substr(0, at + 4);
}

void readDesktopEntry(const fs::path& file, std::set<std::string>& out) {
    std::ifstream in(file);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            // Other groups, such as those of a desktop entry's extra actions, can have Exec keys
            // of their own. Only the main group's count, so each group header switches reading on
            // or off.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        for (const char* key : {"Exec=", "TryExec="}) {
            if (line.rfind(key, 0) != 0) continue;
            if (auto bundle = bundleAround(programOf(line.substr(std::string_view(key).size())))) out.insert(*bundle);
        }
    }
}

enum class Visit { next, skipInside, stop };

// Walks each folder's tree; a folder that cannot be read is skipped. False when
// `visit` stopped the walk.
template <class F>
bool walk(const std::vector<fs::path>& folders, F visit) {
    for (const auto& folder : folders) {
        std::error_code ec;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // A failed step ends the walk of this folder only; the next folder still gets its
            // turn.
            if (ec) break;
            switch (visit(*it)) {
                case Visit::next:
                    break;
                case Visit::skipInside:
                    // Keeps the iterator from entering the entry just visited. On an entry that is
                    // not a folder this changes nothing.
                    it.disable_recursion_pending();
                    break;
                case Visit::stop:
                    return false;
            }
        }
    }
    return true;
}

}  // namespace

Paths scanFolders(const std::vector<fs::path>& folders) {
    Paths out;
    walk(folders, [&](const fs::directory_entry& entry) {
        const fs::path& p = entry.path();
        // Tested before the extension, so a hidden bundle is passed over and not listed.
        if (isHidden(p)) return Visit::skipInside;
        if (p.extension() != ".app") return Visit::next;
        out.push_back(AppBundle::standardized(p).string());
        return Visit::skipInside;
    });
    return out;
}

std::optional<Paths> desktopEntryBundles(const std::string& bundleIdentifier, const std::vector<fs::path>& entryFolders,
                                         const std::function<double()>& now, double timeLimit) {
    if (bundleIdentifier.empty()) return Paths{};
    const double deadline = now() + timeLimit;
    std::set<std::string> bundles;
    const bool finished = walk(entryFolders, [&](const fs::directory_entry& entry) {
        // The time is checked before each entry, not while a file is being read, so one slow file
        // can overrun the limit. A stop throws away the bundles found so far, because the caller
        // gets nothing instead of a partial list.
        if (now() >= deadline) return Visit::stop;
        std::error_code ec;
        if (entry.path().extension() == ".desktop" && entry.is_regular_file(ec))
            readDesktopEntry(entry.path(), bundles);
        return Visit::next;
    });
    if (!finished) return std::nullopt;
    return Paths(bundles.begin(), bundles.end());
}

std::vector<fs::path> standardDesktopEntryFolders() {
    std::vector<fs::path> out;
    const std::string dataHome = Environment::value("XDG_DATA_HOME");
    out.push_back((dataHome.empty() ? HomePaths::inHome(".local/share") : fs::path(dataHome)) / "applications");
    std::string dirs = Environment::value("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    size_t start = 0;
    // `<=` lets an empty piece after a final colon be looked at, and the empty test drops it.
    // "/a::/b" gives "/a/applications" and "/b/applications".
    while (start <= dirs.size()) {
        const auto end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) out.push_back(fs::path(dir) / "applications");
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::vector<fs::path> standardApplicationFolders() { return {"/Applications", HomePaths::inHome("Applications")}; }

Paths otherCopies(const std::string& runningPath, const Paths& candidates, const std::string& bundleIdentifier,
                  const std::function<std::optional<std::string>(const std::string&)>& identifierAt) {
    // The running path and the candidates go through the same standardizing, or the running copy
    // could be listed as a duplicate of itself under another spelling. The set also merges a
    // bundle found by both searches.
    const std::string running = AppBundle::standardized(runningPath).string();
    std::set<std::string> unique;
    for (const auto& c : candidates) unique.insert(AppBundle::standardized(c).string());
    unique.erase(running);
    Paths out;
    for (const auto& path : unique) {
        // Drops bundles inside other bundles: "/Applications/A.app/Contents/B.app" ends in ".app"
        // but also contains ".app/".
        if (!path.ends_with(".app") || path.find(".app/") != std::string::npos) continue;
        if (path.find("/DerivedData/") != std::string::npos || path.find("/build/") != std::string::npos) continue;
        // Asked last, so that only paths which passed the text checks have their identifier read.
        // A bundle without a readable identifier is left out.
        const auto identifier = identifierAt(path);
        if (identifier && *identifier == bundleIdentifier) out.push_back(path);
    }
    return out;  // a std::set walks in ascending order
}

Paths otherCopies(const std::string& runningPath, const Paths& candidates, const std::string& bundleIdentifier) {
    return otherCopies(runningPath, candidates, bundleIdentifier,
                       [](const std::string& p) { return AppBundle::identifierAtPath(p); });
}

std::optional<std::string> duplicateCopiesWarning(const std::string& bundleIdentifier,
                                                  const std::vector<fs::path>& folders,
                                                  const std::vector<fs::path>& entryFolders,
                                                  const std::string& runningPath) {
    if (bundleIdentifier.empty()) return std::nullopt;
    Paths candidates = scanFolders(folders);
    // When the entry search runs out of time, the warning still rests on the folder scan alone.
    if (auto fromEntries = desktopEntryBundles(bundleIdentifier, entryFolders, [] { return uptimeSeconds(); })) {
        candidates.insert(candidates.end(), fromEntries->begin(), fromEntries->end());
    }
    const Paths others = otherCopies(runningPath, candidates, bundleIdentifier);
    if (others.empty()) return std::nullopt;
    std::string text = "Warning: other copies of this app are installed: ";
    for (size_t i = 0; i < others.size(); ++i) text += (i ? ", " : "") + others[i];
    return text;
}

void runInBackground(std::function<std::optional<std::string>()> work, std::function<void(std::string)> deliver) {
    // Made at the first call and kept for the later ones.
    static const auto queue = DispatchQueue::make("app.tarnwick.duplicate-search");
    queue->async([work = std::move(work), deliver = std::move(deliver)] {
        if (auto text = work()) {
            // No text means nothing is queued, so `deliver` is not called for a search that found
            // no copies.
            MainQueue::get()->async([deliver, text = std::move(*text)] { deliver(text); });
        }
    });
}

}  // namespace tarnwick::DuplicateAppFinder

/*
 * Finds a rules document that loads and turns it into one engine for the whole process.
 * locateEngine tries the shipped file, then, where built and asked for, a copy in the source tree,
 * and ends at a baseline that reads no file. loadRulesDocument throws on failure, while tryLoad
 * logs the refusal and returns nothing, which is what moves the search on to the next source.
 */
#include "autoconfig/AutoConfigShared.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/Environment.hpp"
#include "platform/Error.hpp"
#include "platform/Log.hpp"
#include "platform/ResourceFolder.hpp"


namespace tarnwick::TarnAutoConfig {

namespace {

const Log& autoLog() {
    static const Log log("autoconfig");
    return log;
}

std::optional<Bytes> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // An empty file gives empty bytes, not nothing: copying no characters sets the fail bit on
    // out, and only in is tested below.
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytesOf(out.str());
}

bool isFile(const std::filesystem::path& file) {
    std::error_code error;
    // With the error_code overload a path that cannot be examined counts as no file instead of
    // throwing.
    return std::filesystem::is_regular_file(file, error);
}

// Loads a document; on failure logs why and gives nothing.
std::optional<Engine> tryLoad(const std::filesystem::path& file, std::string_view what) {
    // Only a TarnwickError becomes a logged refusal; an exception of another type passes through
    // to the caller of locateEngine.
    try {
        return loadRulesDocument(file);
    } catch (const TarnwickError& error) {
        autoLog().error("[auto] rules: the {} {} was refused: {}", what, file.string(), error.what());
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path shippedRulesDocument() {
    return ResourceFolder::path() / "auto-config" / "rules.v1.json";
}

Engine baselineEngine() { return Engine{Registry::baseline(), {}, {}}; }

Engine loadRulesDocument(const std::filesystem::path& file) {
    if (!isFile(file)) throw LoadError("rules.v1.json missing from bundle");
    auto bytes = readBytes(file);
    if (!bytes) throw LoadError("rules.v1.json missing from bundle");
    return load(*bytes);
}

bool developmentLookupBuilt() {
#ifdef TARNWICK_AUTOCONFIG_DEV_RULES
    return true;
#else
    return false;
#endif
}

std::optional<std::filesystem::path> developmentRulesURL() {
    if (!developmentLookupBuilt()) return std::nullopt;
    std::vector<std::filesystem::path> folders;
    for (const char* name : {"SRCROOT", "PROJECT_DIR"})
        if (auto value = Environment::get(name); value && !value->empty()) folders.emplace_back(*value);
    // When the current folder cannot be read, the search goes on with just the folders from the
    // environment.
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    if (!error) {
        folders.push_back(current);
        folders.push_back(current.parent_path());
    }
    for (const auto& folder : folders) {
        auto candidate = folder / "resources" / "auto-config" / "rules.v1.json";
        // Existence decides here, not content: if this copy is then refused, locateEngine goes to
        // the baseline and tries no later folder.
        if (isFile(candidate)) return candidate;
    }
    return std::nullopt;
}

SharedEngine locateEngine(const std::filesystem::path& shippedDocument, bool tryDevelopmentCopy) {
    if (auto engine = tryLoad(shippedDocument, "shipped document")) {
        autoLog().info("[auto] rules: using the shipped document {}", shippedDocument.string());
        return SharedEngine{std::move(*engine), RulesSource::shippedDocument, shippedDocument};
    }
    if (tryDevelopmentCopy && developmentLookupBuilt()) {
        if (auto copy = developmentRulesURL()) {
            if (auto engine = tryLoad(*copy, "development copy")) {
                autoLog().info("[auto] rules: using the development copy {}", copy->string());
                return SharedEngine{std::move(*engine), RulesSource::developmentCopy, *copy};
            }
        }
    }
    autoLog().info("[auto] rules: using the built-in baseline");
    return SharedEngine{baselineEngine(), RulesSource::builtInBaseline, std::nullopt};
}

const SharedEngine& shared() {
    // The static is initialised once even when several threads call first, so a document changed
    // later has no effect until the process restarts.
    static const SharedEngine engine = locateEngine(shippedRulesDocument(), true);
    return engine;
}

}  // namespace tarnwick::TarnAutoConfig

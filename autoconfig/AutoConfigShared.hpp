#pragma once
// The app-wide engine, worked out once: the shipped rules document when it
// loads, else the built-in baseline (the baseline registry, no rules, no
// tiers). The choice is logged. Looking for the document in the source tree is
// a debug-build option only and never part of an installed app.

#include <filesystem>
#include <optional>
#include <string>

#include "autoconfig/AutoConfigRules.hpp"

namespace tarnwick::TarnAutoConfig {

enum class RulesSource { shippedDocument, developmentCopy, builtInBaseline };

struct SharedEngine {
    Engine engine;
    RulesSource source = RulesSource::builtInBaseline;
    std::optional<std::filesystem::path> document;  // the file that loaded
};

// "<resources>/auto-config/rules.v1.json" of this build.
std::filesystem::path shippedRulesDocument();
// The built-in baseline: the baseline registry, no rules and no tiers.
Engine baselineEngine();
// Loads the shipped document so that its error is reported; a missing file
// throws LoadError("rules.v1.json missing from bundle").
Engine loadRulesDocument(const std::filesystem::path& file);

// Whether this build carries the development lookup.
bool developmentLookupBuilt();
// The first existing "resources/auto-config/rules.v1.json" under $SRCROOT,
// $PROJECT_DIR (each when set and not empty), the current folder and its
// parent. Nothing in builds without the development lookup.
std::optional<std::filesystem::path> developmentRulesURL();

// Works the engine out from the given document (and the development copy when
// asked and built) and logs which one it used.
SharedEngine locateEngine(const std::filesystem::path& shippedDocument, bool tryDevelopmentCopy);
// The app's engine, worked out on first use with the shipped document.
const SharedEngine& shared();

}  // namespace tarnwick::TarnAutoConfig

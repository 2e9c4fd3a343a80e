// The development lookup of the rules document exists only in debug builds
// that ask for it; other builds never read a source-tree copy.

#include <gtest/gtest.h>

#include "autoconfig/AutoConfigShared.hpp"
#include "platform/Environment.hpp"
#include "tests/support/FakeFileTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace TarnAutoConfig;

TEST(AutoConfigSharedTest, DevelopmentCopyIsReadOnlyWhereTheLookupIsBuilt) {
    testing::TempDir tree;
    testing::FakeFileTree(tree.path()).write("resources/auto-config/rules.v1.json",
                                             testing::readFile(shippedRulesDocument()));
    const auto previous = Environment::get("SRCROOT");
    Environment::set("SRCROOT", tree.path().string());
    auto found = developmentRulesURL();
    auto located = locateEngine(tree / "missing.json", true);
    if (previous) Environment::set("SRCROOT", *previous);
    else Environment::unset("SRCROOT");

    if (developmentLookupBuilt()) {
        EXPECT_EQ(found, tree / "resources/auto-config/rules.v1.json");
        EXPECT_EQ(located.source, RulesSource::developmentCopy);
    } else {
        EXPECT_FALSE(found);
        EXPECT_EQ(located.source, RulesSource::builtInBaseline);
        EXPECT_EQ(located.engine, baselineEngine());
    }
}

TEST(AutoConfigSharedTest, AppEngineIsTheShippedDocument) {
    const auto& engine = shared();
    EXPECT_EQ(engine.source, RulesSource::shippedDocument);
    EXPECT_EQ(engine.document, shippedRulesDocument());
    EXPECT_EQ(&shared(), &engine);  // worked out once
}

}  // namespace
}  // namespace tarnwick

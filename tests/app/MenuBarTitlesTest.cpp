// The menu bar's titles in each language's table: each carries a mnemonic
// (Alt with it opens the menu, as Qt reads the title), and no two titles of
// one language share it.

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QString>

#include <set>
#include <string>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/MenuBarTitles.hpp"
#include "tests/support/BuildTree.hpp"

using namespace tarnwick;

TEST(MenuBarTitles, EachLanguageGivesEveryTitleAMnemonicOfItsOwn) {
    const auto resources = tarnwick::testing::inSource("resources");
    for (const auto language : allDisplaySenderLanguages()) {
        const std::string code(languageCode(language));
        SCOPED_TRACE(code);
        const auto table = readLocalizationTable(resources / (code + ".json"));
        ASSERT_TRUE(table);
        std::set<std::string> taken;
        for (const char* key : kMenuBarTitleKeys) {
            ASSERT_TRUE(table->contains(key)) << key;
            const QString title = QString::fromStdString(table->at(key));
            const QKeySequence mnemonic = QKeySequence::mnemonic(title);
            EXPECT_FALSE(mnemonic.isEmpty()) << key << " \"" << table->at(key) << "\" has no mnemonic";
            EXPECT_EQ(title.count(u'&') - 2 * title.count(QStringLiteral("&&")), 1) << key << ": one mnemonic";
            const std::string keys = mnemonic.toString(QKeySequence::PortableText).toStdString();
            EXPECT_TRUE(taken.insert(keys).second) << key << " shares " << keys << " with another title";
        }
    }
}

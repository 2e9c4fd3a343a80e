/*
 * Follows a cable code from its text to the drawn card. encodeCableCode makes a grid of modules,
 * cableCodeSquares lays that grid out in a square space, and CableCodeCache keeps grids by text
 * for the view that draws them. The last test draws two cards through one shared cache and, where
 * zbarimg is installed, reads the saved picture back to the same text.
 */
#include "ui/setup/CableCodeCard.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/qt/CableCodeCardView.hpp"

namespace tarnwick {
namespace {

const std::string kTenBytes = "tw://12345";

TEST(CableCodeCardTest, TenBytesGiveTheSmallestCodeWithoutAWhiteBorderAbout69PointsWide) {
    ASSERT_EQ(kTenBytes.size(), 10u);
    const auto modules = encodeCableCode(kTenBytes);
    ASSERT_TRUE(modules);
    ASSERT_EQ(modules->size(), 21u);
    for (const auto& row : *modules) ASSERT_EQ(row.size(), 21u);
    auto rowDark = [&](size_t r) { return std::find(modules->at(r).begin(), modules->at(r).end(), true) != modules->at(r).end(); };
    auto columnDark = [&](size_t c) {
        for (const auto& row : *modules)
            if (row[c]) return true;
        return false;
    };
    // Dark modules in all four outer lines prove that the grid has no border of its own;
    // cableCodeSquares adds it.
    EXPECT_TRUE(rowDark(0) && rowDark(20) && columnDark(0) && columnDark(20));
    const auto squares = cableCodeSquares(*modules, 96);
    double left = 96, right = 0;
    for (const auto& s : squares) {
        left = std::min(left, s.x);
        right = std::max(right, s.x + s.side);
    }
    // Four quiet modules on each side make 21 + 8 = 29 across 96, about 3.31 each, so the 21
    // modules span about 69.52.
    EXPECT_NEAR(right - left, 69.5, 0.1);
    EXPECT_NEAR(left, 96.0 / 29 * 4, 1e-9) << "a quiet zone of four modules";
    EXPECT_TRUE(cableCodeSquares({}, 96).empty());
}

TEST(CableCodeCardTest, TheCacheEncodesATextOnceKeepsThe32LatestAndNothingForAnEmptyText) {
    CableCodeCache cache;
    EXPECT_EQ(cache.modules(""), std::nullopt);
    EXPECT_EQ(cache.size(), 0u) << "an empty text is not kept";
    const auto first = cache.modules(kTenBytes);
    const auto again = cache.modules(kTenBytes);
    EXPECT_EQ(first, again);
    // The empty text is encoded though not kept, and the second request for kTenBytes comes from
    // the cache: 1 + 1 + 0.
    EXPECT_EQ(cache.encodings(), 2u) << "the empty text and the first showing only";
    EXPECT_NE(cache.modules("TW://12345"), first) << "letter case makes another code";
    // More texts than the cache keeps, all newer than kTenBytes, so that one is pushed out.
    for (int i = 0; i < 40; ++i) cache.modules("text " + std::to_string(i));
    EXPECT_EQ(cache.size(), CableCodeCache::kKept);
    const size_t before = cache.encodings();
    cache.modules(kTenBytes);
    EXPECT_EQ(cache.encodings(), before + 1) << "an old text is made again";
}

QImage drawCard(const std::string& text, const std::shared_ptr<CableCodeCache>& cache) {
    testing::ensureOffscreenSetupApp();
    CableCodeCardView card(text, cache);
    card.resize(440, 240);  // the drawing space at scale 2
    QImage image(card.size(), QImage::Format_RGB32);
    image.fill(QColor(0xF0, 0xEA, 0xE2));
    QPainter p(&image);
    // Leaves out the window background, so the fill colour stays visible wherever the card paints
    // nothing.
    card.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

std::filesystem::path artifact(const std::string& name) {
    const std::filesystem::path dir = testing::testArtifacts("setup");
    std::filesystem::create_directories(dir);
    return dir / name;
}

TEST(CableCodeCardViewTest, TheCardReadsBackAsItsTextAndAnEmptyTextIsAWhiteCard) {
    auto cache = std::make_shared<CableCodeCache>();
    const QImage code = drawCard(kTenBytes, cache);
    const auto file = artifact("cable-code-card.png");
    ASSERT_TRUE(code.save(QString::fromStdString(file.string())));
    // The card spans 62 to 158 at scale 2. Eight pixels are 4 units, well inside a quiet zone of
    // about 13.
    EXPECT_EQ(code.pixelColor(62 * 2 + 8, 60 * 2), QColor(255, 255, 255)) << "the quiet zone";
    const QImage empty = drawCard("", cache);
    empty.save(QString::fromStdString(artifact("cable-code-card-empty.png").string()));
    for (int y = 12 * 2 + 20; y < 108 * 2 - 20; y += 7)
        for (int x = 62 * 2 + 20; x < 158 * 2 - 20; x += 7) ASSERT_EQ(empty.pixelColor(x, y), QColor(255, 255, 255));
    EXPECT_EQ(empty.pixelColor(10, 10), QColor(0xF0, 0xEA, 0xE2)) << "outside the card nothing is drawn";
    EXPECT_EQ(cache->size(), 1u);

    // Skips only now, so the picture checks above run without the program too.
    if (!testing::hasProgram("zbarimg")) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    std::string out;
    if (FILE* pipe = ::popen(("zbarimg --quiet --raw " + file.string() + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    EXPECT_EQ(out, kTenBytes);
}

}  // namespace
}  // namespace tarnwick

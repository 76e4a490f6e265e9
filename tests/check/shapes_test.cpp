// The block shapes the readers take, held to docs/fsbcheck.md's table of
// them: every shape the code names is a row there and every row a shape
// the code names, and each row's example in tests/check/shapes/ is read
// as that shape; a plain tool's file shows no shape but its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "check/dumps.h"
#include "tests/host/board.h"
#include "tests/host/pattern.h"

namespace {

std::set<std::string> shapes_of(const check::Block &b)
{
    std::set<std::string> out;
    for (size_t s = 0; s < size_t(check::Shape::COUNT); s++)
        if (b.shapes.has(check::Shape(s)))
            out.insert(check::SHAPE_NAMES[s]);
    return out;
}

std::set<std::string> table_rows()
{
    const std::string doc = board::source_file("docs/fsbcheck.md");
    const size_t at = doc.find("### Block shapes");
    const size_t table = doc.find("| shape |", at);
    std::set<std::string> out;
    if (at == std::string::npos || table == std::string::npos)
        return out;
    for (const pattern::Match &m : pattern::all(doc.substr(table, doc.find("\n\n", table) - table), R"(\n\| `([a-z0-9-]+)` \|)"))
        out.insert(m[1]);
    return out;
}

} // namespace

TEST(FsbcheckShapes, TheTableNamesEveryShapeTheReadersTake)
{
    const std::set<std::string> rows = table_rows();
    ASSERT_FALSE(rows.empty()) << "docs/fsbcheck.md has no table of block shapes";
    for (const char *name : check::SHAPE_NAMES)
        EXPECT_TRUE(rows.count(name)) << "the readers take the shape " << name
                                      << ", which docs/fsbcheck.md's table of block shapes does not tell";
    const std::set<std::string> named(std::begin(check::SHAPE_NAMES), std::end(check::SHAPE_NAMES));
    for (const std::string &row : rows)
        EXPECT_TRUE(named.count(row)) << "docs/fsbcheck.md's table tells the shape " << row << ", which no reader marks";
}

TEST(FsbcheckShapes, EachRowsExampleIsReadAsItsShape)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(FSBPROBE_SOURCE_DIR) / "tests/check/shapes";
    std::set<std::string> examples;
    for (const auto &e : fs::directory_iterator(dir))
        examples.insert(e.path().stem().string());
    for (const std::string &row : table_rows()) {
        EXPECT_TRUE(examples.count(row)) << "no example tests/check/shapes/" << row << ".txt";
        if (!examples.count(row))
            continue;
        std::ifstream f(dir / (row + ".txt"), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(f), {}};
        try {
            const std::set<std::string> got = shapes_of(check::parse_block(text, row + ".txt"));
            EXPECT_TRUE(got.count(row)) << row << ".txt is not read as " << row << ": it shows "
                                        << ::testing::PrintToString(got);
        } catch (const check::InputError &e) {
            ADD_FAILURE() << row << ".txt is refused: " << e.text();
        }
    }
    for (const std::string &e : examples)
        EXPECT_TRUE(table_rows().count(e)) << "tests/check/shapes/" << e << ".txt is the example of no row";
}

// The tools' plain files, as they print them, show their own shape alone.
TEST(FsbcheckShapes, APlainFileShowsItsToolAlone)
{
    namespace fs = std::filesystem;
    for (auto [file, shape] : {std::pair{"block-133.i2c", "i2cdump-grid"}, {"block-133.i2cget", "i2cget-line"},
                               {"block-short.i2c", "i2cdump-grid"}}) {
        std::ifstream f(fs::path(FSBCHECK_FIXTURES) / file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(f), {}};
        EXPECT_EQ(shapes_of(check::parse_block(text, file)), std::set<std::string>{shape}) << file;
    }
}

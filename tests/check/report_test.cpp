// fsbcheck's report is its product: for one board of each kind of outcome
// the whole text, compared to the letter with tests/check/expected/; and
// the decode rule it tells without a block, held to what the probe does.
// FSBCHECK_WRITE_EXPECTED=1 writes the expected texts anew, for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/check/run.h"
#include "tests/check/whole.h"
#include "tests/host/board.h"
#include "tests/host/pattern.h"

using namespace checkrun;

namespace {

const std::string EXPECTED = std::string(FSBCHECK_FIXTURES) + "/../expected/";

TEST(FsbcheckReport, WholeReportForEachKindOfOutcome)
{
    const bool write = std::getenv("FSBCHECK_WRITE_EXPECTED") != nullptr;
    for (const WholeCase &c : whole_cases()) {
        Result r = from_fixtures(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        const std::string got = r.out + r.err;
        const std::string path = EXPECTED + c.name + ".txt";
        if (write)
            std::ofstream(path, std::ios::binary) << got;
        std::ifstream f(path, std::ios::binary);
        const std::string want{std::istreambuf_iterator<char>(f), {}};
        EXPECT_EQ(got, want) << c.name << ": the report differs from tests/check/expected/" << c.name << ".txt";
    }
}

// Without a block the report tells how the probe decodes one: each nibble
// and the short block it names gives what the probe gives for it.
TEST(FsbcheckReport, TheDecodeRuleItTellsIsTheProbes)
{
    Result r = fsbcheck({"--lspci", "direct.txt"});
    const std::string text = one_line(r.out);
    const std::string claim = R"(((?:[0-9A-F])(?: to [0-9A-F])?) gives? \"(CPU FSB = [^"]*)\", status (\d), (MBCLK=\w+))";
    const std::string fewest = R"(a block of fewer than (\d+) bytes gives \"(CPU FSB = [^"]*)\", status (\d), (MBCLK=\w+))";
    auto outcome = [](const std::vector<uint8_t> &block) {
        std::string hex;
        for (uint8_t b : block)
            hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 0xF], hex += ' ';
        Result run = fsbcheck({"--lspci", "direct.txt", "--block", saved(hex + "\n")});
        const auto m = pattern::search(run.out, R"(FSBPROBE would print \"([^"]*)\", end with exit status (\d) and set (MBCLK=\w+))");
        return m ? (*m)[1] + "|" + (*m)[2] + "|" + (*m)[3] : run.out + run.err;
    };
    bool told[16] = {};
    const std::string rule = text.substr(text.find("decodes byte 6:"));
    for (const pattern::Match &m : pattern::all(rule, claim)) {
        unsigned from = unsigned(std::stoul(m[1].substr(0, 1), nullptr, 16));
        unsigned to = unsigned(std::stoul(m[1].substr(m[1].length() - 1), nullptr, 16));
        for (unsigned n = from; n <= to; n++) {
            told[n] = true;
            for (uint8_t high : {0x00, 0xF0}) // the high nibble plays no part
                EXPECT_EQ(outcome({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, uint8_t(high | n), 0x80}),
                          m[2] + "|" + m[3] + "|" + m[4])
                    << "the report says a low nibble of " << std::hex << n << " gives " << m[0];
        }
    }
    for (unsigned n = 0; n < 16; n++)
        EXPECT_TRUE(told[n]) << "the report tells nothing of a low nibble of " << n << ":\n" << r.out;
    const auto m = pattern::search(rule, fewest);
    ASSERT_TRUE(m) << r.out;
    const size_t n = std::stoul((*m)[1]);
    const std::string short_said = (*m)[2] + "|" + (*m)[3] + "|" + (*m)[4];
    // Byte 6 00 would be 100 MHz had it come: a short block is told apart.
    EXPECT_EQ(outcome(std::vector<uint8_t>(n - 1, 0x00)), short_said) << "a block of " << n - 1 << " bytes";
    EXPECT_NE(outcome(std::vector<uint8_t>(n, 0x00)), short_said) << "a block of " << n << " bytes is short too";
}

} // namespace

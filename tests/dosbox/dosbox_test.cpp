// Real DOS end to end: each case under tests/dosbox/cases is a batch file
// that DOSBox runs with the probe, FSBTEST.COM and FSBT133.COM (the probe
// over a simulated board) and SCREEN.COM beside it, and the files it must
// leave behind. A file NAME.SCR among them is compared with the rendering of
// the screen dump NAME.BIN that the batch file saved.
//
// A case with a file FLOPPY runs with the release's floppy image as drive
// A:, on which the program that FLOPPY names, when it is not the probe
// itself, has been written as FSBPROBE.COM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path SOURCE = FSBPROBE_SOURCE_DIR;
const fs::path BUILD = FSBPROBE_BUILD_DIR;

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Control bytes made visible, so that CR CR LF shows in a failure.
std::string visible(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        char buf[8];
        if (c == '\n' || (c >= 0x20 && c < 0x7F))
            out += char(c);
        else {
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// A screen dump as text: its size and cursor, the attributes that occur,
// and the rows up to the last one that is not blank, trailing spaces cut.
std::string render_screen(const std::string &dump)
{
    if (dump.size() < 4)
        return "no screen dump";
    unsigned rows = uint8_t(dump[0]), cols = uint8_t(dump[1]);
    if (dump.size() != 4 + 2u * rows * cols)
        return "screen dump of the wrong size";
    std::set<uint8_t> attrs;
    std::vector<std::string> text(rows);
    for (unsigned r = 0; r < rows; r++)
        for (unsigned c = 0; c < cols; c++) {
            text[r] += dump[4 + 2 * (r * cols + c)];
            attrs.insert(uint8_t(dump[5 + 2 * (r * cols + c)]));
        }
    char head[96];
    snprintf(head, sizeof head, "rows %u, columns %u, cursor at row %u, column %u\n", rows, cols,
             unsigned(uint8_t(dump[2])), unsigned(uint8_t(dump[3])));
    std::string out = head;
    out += "attributes";
    for (uint8_t a : attrs) {
        snprintf(head, sizeof head, " %02X", a);
        out += head;
    }
    out += "\n";
    size_t last = 0;
    for (size_t r = 0; r < rows; r++) {
        text[r].erase(text[r].find_last_not_of(' ') + 1);
        if (!text[r].empty())
            last = r + 1;
    }
    for (size_t r = 0; r < last; r++)
        out += visible(text[r]) + "\n";
    return out;
}

std::vector<std::string> cases()
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(SOURCE / "tests/dosbox/cases"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DosBox : public ::testing::TestWithParam<std::string> {};

TEST_P(DosBox, Case)
{
    const fs::path src = SOURCE / "tests/dosbox/cases" / GetParam();
    const fs::path work = BUILD / "dosbox" / GetParam();
    fs::remove_all(work);
    fs::create_directories(work);
    for (const char *com : {"FSBPROBE.COM", "FSBSIM.COM", "FSBTEST.COM", "FSBT133.COM", "SCREEN.COM"})
        fs::copy_file(SOURCE / "build" / com, work / com);
    fs::copy_file(SOURCE / "tests/dosbox/LEVEL.BAT", work / "LEVEL.BAT");
    for (const auto &e : fs::directory_iterator(src))
        if (e.is_regular_file())
            fs::copy_file(e.path(), work / e.path().filename());

    std::string cmd = (SOURCE / "tools/dosbox-run").string() + " '" + work.string() + "' RUN.BAT";
    if (fs::exists(src / "FLOPPY")) {
        const fs::path image = BUILD / "dosbox" / (GetParam() + ".IMG");
        fs::copy_file(SOURCE / "build/dist/FSBPROBE.IMG", image, fs::copy_options::overwrite_existing);
        std::string program = slurp(src / "FLOPPY");
        program.erase(program.find_last_not_of(" \r\n") + 1);
        if (program != "FSBPROBE.COM") {
            std::string put = "mcopy -o -i '" + image.string() + "' '" + (work / program).string() + "' ::FSBPROBE.COM";
            ASSERT_EQ(std::system(put.c_str()), 0) << put;
        }
        cmd += " '" + image.string() + "'";
    }
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    int checked = 0;
    for (const auto &e : fs::directory_iterator(src / "expected")) {
        const std::string name = e.path().filename().string();
        const std::string want = slurp(e.path());
        std::string got;
        if (e.path().extension() == ".SCR")
            got = render_screen(slurp(work / (e.path().stem().string() + ".BIN")));
        else if (fs::exists(work / name))
            got = slurp(work / name);
        else {
            ADD_FAILURE() << GetParam() << ": the batch file left no " << name;
            continue;
        }
        EXPECT_EQ(visible(got), visible(want)) << GetParam() << ": " << name;
        checked++;
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(, DosBox, ::testing::ValuesIn(cases()), [](const auto &info) {
    std::string n = info.param;
    for (char &c : n)
        if (!isalnum(uint8_t(c)))
            c = '_';
    return n;
});

} // namespace

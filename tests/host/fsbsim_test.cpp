// FSBSIM.COM, the probe over a simulated board that batch authors test
// with, run as shipped in the emulator: never a port access, whatever it
// is asked, and for each word the probe's own line, status and MBCLK.
#include "board.h"
#include "tests/emu/com_runner.h"

using namespace board;
using namespace std::string_literals;

namespace {

std::string fsbsim_path()
{
    const std::string &com = emu::com_path();
    return com.substr(0, com.rfind('/') + 1) + "FSBSIM.COM";
}

struct Case {
    const char *what;
    std::string tail;
    std::string program_env; // FSBPROBE's own environment block
    std::string out;         // standard output, or its start
    int status;
    std::string mbclk; // the root's MBCLK entry afterwards; empty: none
    std::string err = {};
};

const std::string HELP_START = "FSBSIM: FSBPROBE over a simulated board";

const std::vector<Case> cases = {
    {"133", " 133", "PATH=C:\\\0\0"s, "CPU FSB = 133MHz\r\r\n", 2, "MBCLK=133MHz"},
    {"100", " 100", "PATH=C:\\\0\0"s, "CPU FSB = 100MHz\r\r\n", 1, "MBCLK=100MHz"},
    {"unknow in lower case", " unknow", "PATH=C:\\\0\0"s, "CPU FSB = Unknow !\r\r\n", 0, "MBCLK=Unknow"},
    {"133 with the probe's /V", " 133 /V", "\0"s, "CPU FSB = 133MHz\r\r\n00:03.0 reg 00 = 15631234\r\n", 2,
     "MBCLK=133MHz"},
    {"bare, FSBSIM=100 set", "", "A=1\0FSBSIM=100\0\0"s, "CPU FSB = 100MHz\r\r\n", 1, "MBCLK=100MHz"},
    {"bare, FSBSIM=unknow set", "", "FSBSIM=unknow\0\0"s, "CPU FSB = Unknow !\r\r\n", 0, "MBCLK=Unknow"},
    {"bare", "", "PATH=C:\\\0\0"s, HELP_START, 0, ""},
    {"bare, FSBSIM=99 set", "", "FSBSIM=99\0\0"s, HELP_START, 0, ""},
    {"/?", " /?", "FSBSIM=133\0\0"s, HELP_START, 0, ""},
    {"another word", " 99", "\0"s, "", 0, "", "FSBSIM: give 133, 100 or UNKNOW; FSBSIM /? tells more\r\n"},
};

TEST(Fsbsim, AnswersEachWordWithoutAPortAccess)
{
    for (const Case &c : cases) {
        Machine m = machine();
        m.make_env(PROGRAM_ENV, 8, c.program_env);
        m.set_command_tail(PROGRAM_PSP, c.tail);
        emu::Result r = emu::run_com(m, fsbsim_path());
        for (const auto &v : r.violations)
            ADD_FAILURE() << c.what << ": " << v;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(m.stdout_bytes.substr(0, c.out.size()), c.out) << c.what;
        for (const auto &row : text_rows(m.stdout_bytes))
            EXPECT_LE(row.size(), 79u) << c.what << ": a line over 79 columns";
        EXPECT_EQ(m.stderr_bytes, c.err) << c.what;
        EXPECT_TRUE(m.events(Ev::In).empty() && m.events(Ev::Out).empty()) << c.what << ": a port access";
        std::string root = m.peek_bytes(ROOT_ENV, 0, 32);
        if (c.mbclk.empty()) {
            EXPECT_EQ(root, std::string(32, '\0')) << c.what << ": the root environment changed";
            EXPECT_TRUE(m.events(Ev::Clear).empty()) << c.what << ": the screen was cleared";
        } else {
            EXPECT_EQ(root.substr(0, c.mbclk.size() + 2), c.mbclk + "\0\0"s) << c.what;
        }
    }
}

} // namespace

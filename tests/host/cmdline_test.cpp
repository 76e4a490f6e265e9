// The command line: one table of command tails, each run on a simulated
// board beside the same board run without arguments. The help and a
// refused line touch nothing; /V is the plain run to the port, plus its
// report; blanks, and tails that lie about their length, are the plain run.
#include "board.h"

using namespace board;
using namespace std::string_literals;

namespace {

ON_BOTH(CommandLine);

enum class Want {
    Plain,   // exactly the run without arguments
    Help,    // the help, status 0, nothing touched
    Refused, // one line on stderr naming the word, status 0, nothing touched
    Verbose, // the plain run, then the report
};

struct Tail {
    const char *what;
    std::string text;
    Want want;
    std::string named = {}; // the word a refusal names
    int length = -1;        // the PSP's length byte, when it lies
    bool cr = true;
};

const std::vector<Tail> tails = {
    {"empty", "", Want::Plain},
    {"blanks and a tab", "   \t  ", Want::Plain},
    {"/?", " /?", Want::Help},
    {"-?", " -?", Want::Help},
    {"/h", " /h", Want::Help},
    {"/H", " /H", Want::Help},
    {"/? with no blank before it", "/?", Want::Help},
    {"/V /?", " /V /?", Want::Help},
    {"/V/? run together", " /V/?", Want::Help},
    {"a stray word, then /?", " foo /?", Want::Help},
    {"/V", " /V", Want::Verbose},
    {"/v", " /v", Want::Verbose},
    {"-V with a tab", "\t-V", Want::Verbose},
    {"/V twice", " /V /v", Want::Verbose},
    {"an unknown switch", " /X", Want::Refused, "/X"},
    {"a stray word", " foo", Want::Refused, "foo"},
    {"a long switch", " /VERBOSE", Want::Refused, "/VERBOSE"},
    {"a word after /V", " /V 133", Want::Refused, "133"},
    {"the first of two words", " abc def", Want::Refused, "abc"},
    {"a bare slash", " /", Want::Refused, "/"},
    {"a control byte", " \x1B[2J", Want::Refused, "?[2J"},
    {"a word cut at 24", " 0123456789abcdefghijklmnopqrstuvwxyz", Want::Refused, "0123456789abcdefghijklmn"},
    {"length byte over 127, no CR", std::string(127, ' '), Want::Plain, {}, 0xFF, false},
    {"length 127 of blanks, no CR", std::string(127, ' '), Want::Plain, {}, 127, false},
    {"text past the CR", " \r/X", Want::Plain, {}, 4, false},
    {"length byte short of the text", " /X", Want::Plain, {}, 0},
};

// A board with a working controller (133 MHz) unless the case needs another.
Machine board_for(const Tail &t, Machine m)
{
    m.set_command_tail(PROGRAM_PSP, t.text, t.length, t.cr);
    return m;
}

std::vector<Event> without_output(const std::vector<Event> &trace)
{
    std::vector<Event> out;
    for (const auto &e : trace)
        if (e.kind != Ev::Stdout && e.kind != Ev::Stderr)
            out.push_back(e);
    return out;
}

size_t count(const Machine &m, std::initializer_list<Ev> kinds)
{
    size_t n = 0;
    for (const auto &e : m.trace)
        for (Ev k : kinds)
            n += e.kind == k;
    return n;
}

// Everything a run can touch outside its own memory: none of it.
void expect_untouched(const Machine &m, const Machine &before, const char *what)
{
    EXPECT_EQ(count(m, {Ev::In, Ev::Out, Ev::Pause, Ev::IrqOff, Ev::IrqOn}), 0u) << what << ": port access";
    EXPECT_EQ(count(m, {Ev::Clear, Ev::Cursor}), 0u) << what << ": the screen changed";
    EXPECT_EQ(m.video_calls, 0u) << what << ": an INT 10h call";
    EXPECT_EQ(count(m, {Ev::MemWrite}), 0u) << what << ": DOS memory written";
    EXPECT_EQ(m.foreign_reads, 0u) << what << ": DOS or BIOS memory read";
    EXPECT_EQ(m.peek_bytes(ROOT_ENV, 0, 256), before.peek_bytes(ROOT_ENV, 0, 256)) << what;
}

void check(const Tail &t, Machine base, int (*runner)(Machine &))
{
    Machine plain = base;
    int plain_status = runner(plain);
    Machine m = board_for(t, base);
    m.video_calls = 0;
    const Machine before = m;
    int status = runner(m);
    const char *what = t.what;
    switch (t.want) {
    case Want::Plain:
        EXPECT_EQ(status, plain_status) << what;
        EXPECT_EQ(lines(m.trace), lines(plain.trace)) << what << ": not the plain run";
        EXPECT_EQ(m.stdout_bytes, plain.stdout_bytes) << what;
        EXPECT_EQ(m.stderr_bytes, "") << what;
        EXPECT_EQ(m.peek_bytes(ROOT_ENV, 0, 256), plain.peek_bytes(ROOT_ENV, 0, 256)) << what;
        break;
    case Want::Help: {
        EXPECT_EQ(status, 0) << what;
        expect_untouched(m, before, what);
        EXPECT_EQ(m.stdout_bytes.rfind("FSBPROBE reads the front-side bus", 0), 0u) << what << ": no help";
        EXPECT_NE(m.stdout_bytes.find("See README.TXT.\r\n"), std::string::npos) << what;
        const std::vector<std::string> rows = text_rows(m.stdout_bytes);
        for (size_t r = 0; r < rows.size(); r++)
            EXPECT_LE(rows[r].size(), 79u) << what << ": row " << r << " too wide";
        EXPECT_LE(rows.size(), 16u) << what;
        EXPECT_EQ(m.stderr_bytes, "") << what;
        break;
    }
    case Want::Refused:
        EXPECT_EQ(status, 0) << what;
        expect_untouched(m, before, what);
        EXPECT_EQ(m.stdout_bytes, "") << what;
        EXPECT_EQ(m.stderr_bytes, "FSBPROBE: \"" + t.named + "\" is not an option; see FSBPROBE /?\r\n") << what;
        break;
    case Want::Verbose: {
        EXPECT_EQ(status, plain_status) << what;
        EXPECT_EQ(lines(without_output(m.trace)), lines(without_output(plain.trace)))
            << what << ": the port traffic or the update differs from the plain run's";
        EXPECT_EQ(m.peek_bytes(ROOT_ENV, 0, 256), plain.peek_bytes(ROOT_ENV, 0, 256)) << what;
        EXPECT_EQ(m.stdout_bytes.substr(0, plain.stdout_bytes.size()), plain.stdout_bytes) << what;
        EXPECT_GT(m.stdout_bytes.size(), plain.stdout_bytes.size()) << what << ": no report";
        // Nothing is written while the controller is driven.
        size_t last_port = 0, first_output = m.trace.size();
        for (size_t i = 0; i < m.trace.size(); i++) {
            if (m.trace[i].kind == Ev::In || m.trace[i].kind == Ev::Out)
                last_port = i;
            if (m.trace[i].kind == Ev::Stdout && first_output == m.trace.size())
                first_output = i;
        }
        EXPECT_GT(first_output, last_port) << what << ": output between controller accesses";
        break;
    }
    }
}

TEST_P(CommandLine, EachTailOnA133MHzBoard)
{
    for (const Tail &t : tails)
        check(t, with_block(block_with_fsb(0x01)), GetParam().run);
}

// The report: what the discovery read, the base, the transfer, the block,
// byte 6 and where MBCLK went; after the line, whatever the outcome.
TEST_P(CommandLine, VerboseReport)
{
    struct Case {
        const char *what;
        Machine m;
        std::string report; // what follows the result line
    };
    std::vector<Case> cases;
    cases.push_back({"100 MHz", with_block(block_with_fsb(0xF0)),
                     "00:03.0 reg 00 = 15631234\r\n"
                     "00:03.0 reg 80 = 0500\r\n"
                     "Base 0500\r\n"
                     "Count 8, 8 received, finished\r\n"
                     " 11 22 33 44 55 66[F0] 88\r\n"
                     "Byte 6 = F0, low nibble 0: 100MHz\r\n"
                     "MBCLK stored: PSP 0800, env 0900, 256 bytes, 242 free\r\n"});
    std::vector<uint8_t> long_block(20);
    for (int i = 0; i < 20; i++)
        long_block[i] = uint8_t(i);
    long_block[6] = 0x01;
    cases.push_back({"133 MHz, two rows", with_block(long_block),
                     "00:03.0 reg 00 = 15631234\r\n"
                     "00:03.0 reg 80 = 0500\r\n"
                     "Base 0500\r\n"
                     "Count 20, 20 received, finished\r\n"
                     " 00 01 02 03 04 05[01] 07 08 09 0A 0B 0C 0D 0E 0F\r\n"
                     " 10 11 12 13\r\n"
                     "Byte 6 = 01, low nibble 1: 133MHz\r\n"
                     "MBCLK stored: PSP 0800, env 0900, 256 bytes, 242 free\r\n"});
    cases.push_back({"short block", with_block(block_with_fsb(0x01), 3),
                     "00:03.0 reg 00 = 15631234\r\n"
                     "00:03.0 reg 80 = 0500\r\n"
                     "Base 0500\r\n"
                     "Count 8, 3 received, stopped short\r\n"
                     " 11 22 33\r\n"
                     "No byte 6: Unknow\r\n"
                     "MBCLK stored: PSP 0800, env 0900, 256 bytes, 242 free\r\n"});
    Machine none = machine(); // nothing answers: selector 3, device 8, FFFF
    cases.push_back({"nothing answering", none,
                     "00:03.0 reg 00 = FFFFFFFF\r\n"
                     "00:07.0 reg 72 = FF\r\n"
                     "00:08.0 reg E2 = FFFF\r\n"
                     "Base FFFE refused: nothing answers\r\n"
                     "No byte 6: Unknow\r\n"
                     "MBCLK stored: PSP 0800, env 0900, 256 bytes, 242 free\r\n"});
    Machine delay = machine();
    selected_base(delay, 0xF7, 3, 0x00E5);
    cases.push_back({"a base over the delay port", delay, // device 3 there, but with ID 0
                     "00:03.0 reg 00 = 00000000\r\n"
                     "00:07.0 reg 72 = F7\r\n"
                     "00:03.0 reg E2 = 00E5\r\n"
                     "Base 00E4 refused: over the delay port\r\n"
                     "No byte 6: Unknow\r\n"
                     "MBCLK stored: PSP 0800, env 0900, 256 bytes, 242 free\r\n"});
    Machine full = with_block(block_with_fsb(0x01));
    full.make_env(ROOT_ENV, 2, "MBCLK=1\0ABCDEFGHIJ=KLMNOPQRS\0\0"s);
    cases.push_back({"no room", full,
                     "00:03.0 reg 00 = 15631234\r\n"
                     "00:03.0 reg 80 = 0500\r\n"
                     "Base 0500\r\n"
                     "Count 8, 8 received, finished\r\n"
                     " 11 22 33 44 55 66[01] 88\r\n"
                     "Byte 6 = 01, low nibble 1: 133MHz\r\n"
                     "MBCLK not stored: no room: PSP 0800, env 0900, 32 bytes, 11 free\r\n"});
    Machine loop = with_block(block_with_fsb(0x01));
    loop.make_psp(ROOT_PSP, PROGRAM_PSP, ROOT_ENV); // the root names the program: no root at all
    cases.push_back({"a parent chain without a root", loop,
                     "00:03.0 reg 00 = 15631234\r\n"
                     "00:03.0 reg 80 = 0500\r\n"
                     "Base 0500\r\n"
                     "Count 8, 8 received, finished\r\n"
                     " 11 22 33 44 55 66[01] 88\r\n"
                     "Byte 6 = 01, low nibble 1: 133MHz\r\n"
                     "MBCLK not stored: parent chain broken\r\n"});
    for (auto &c : cases) {
        Machine plain = c.m;
        int plain_status = run(plain);
        c.m.set_command_tail(PROGRAM_PSP, " /V");
        EXPECT_EQ(run(c.m), plain_status) << c.what;
        ASSERT_EQ(c.m.stdout_bytes.substr(0, plain.stdout_bytes.size()), plain.stdout_bytes) << c.what;
        EXPECT_EQ(c.m.stdout_bytes.substr(plain.stdout_bytes.size()), c.report) << c.what;
        EXPECT_EQ(lines(without_output(c.m.trace)), lines(without_output(plain.trace))) << c.what;
    }
}

} // namespace

// The run as a whole: the decode, the line on standard output, the exit
// status, and the screen clear.

#include "board.h"
#include "pattern.h"

using namespace board;
using namespace std::string_literals;

namespace {

ON_BOTH(Decode);
ON_BOTH(Output);
ON_BOTH(Screen);

const std::string LINE_100 = "CPU FSB = 100MHz\r\r\n";
const std::string LINE_133 = "CPU FSB = 133MHz\r\r\n";
const std::string LINE_UNKNOWN = "CPU FSB = Unknow !\r\r\n";

TEST_P(Decode, LowNibbleOfByte6)
{
    struct Case {
        uint8_t fsb;
        const std::string &line;
        int status;
    };
    for (Case c : {Case{0x00, LINE_100, 1}, Case{0xF0, LINE_100, 1}, Case{0x01, LINE_133, 2},
                   Case{0x71, LINE_133, 2}, Case{0x02, LINE_UNKNOWN, 0}, Case{0x0F, LINE_UNKNOWN, 0},
                   Case{0xFF, LINE_UNKNOWN, 0}, Case{0x08, LINE_UNKNOWN, 0}, Case{0x09, LINE_UNKNOWN, 0},
                   Case{0x18, LINE_UNKNOWN, 0}, Case{0xF9, LINE_UNKNOWN, 0}}) {
        Machine m = with_block(block_with_fsb(c.fsb));
        EXPECT_EQ(run(m), c.status) << "byte 6 = 0x" << std::hex << int(c.fsb);
        EXPECT_EQ(m.stdout_bytes, c.line) << "byte 6 = 0x" << std::hex << int(c.fsb);
    }
    EXPECT_EQ(LINE_100.size(), 19u);
    EXPECT_EQ(LINE_UNKNOWN.size(), 21u);
}

TEST_P(Decode, OnlyAByte6ThatArrivedIsDecoded)
{
    struct Case {
        const char *what;
        Machine m;
        std::string line;
        int status;
    };
    std::vector<Case> cases;
    cases.push_back({"count 6", with_block({0, 0, 0, 0, 0, 0}), LINE_UNKNOWN, 0});
    cases.push_back({"finished after byte 6", with_block(block_with_fsb(0x00), 6), LINE_UNKNOWN, 0});
    cases.push_back({"count 0", with_block({}), LINE_UNKNOWN, 0});
    cases.push_back({"finished after byte 7", with_block(block_with_fsb(0x00), 7), LINE_100, 1});
    cases.push_back({"count 7", with_block({0, 0, 0, 0, 0, 0, 0x01}), LINE_133, 2});
    Machine none = machine(); // nothing answering: base 0xFFFE
    cases.push_back({"no controller", none, LINE_UNKNOWN, 0});
    for (auto &c : cases) {
        EXPECT_EQ(run(c.m), c.status) << c.what;
        EXPECT_EQ(c.m.stdout_bytes, c.line) << c.what;
    }
}

TEST_P(Output, ADeviceGetsTheLineBeforeTheUpdateAFileAtExit)
{
    // The words DOS gives: only bit 7 tells the devices (console, NUL) from
    // a file that has not been written yet.
    for (auto to : {Machine::Stdout::Console, Machine::Stdout::Nul, Machine::Stdout::File}) {
        const bool device = to != Machine::Stdout::File;
        Machine m = with_block(block_with_fsb(0x01));
        m.stdout_to = to;
        const uint16_t word = Machine::DEVICE_WORD[unsigned(to)];
        EXPECT_EQ(run(m), 2);
        EXPECT_EQ(m.stdout_bytes, LINE_133);
        ASSERT_EQ(m.events(Ev::Stdout).size(), 1u);
        size_t line = index_of(m, Ev::Stdout), update = index_of(m, Ev::MemWrite);
        ASSERT_LT(update, m.trace.size());
        if (device)
            EXPECT_LT(line, update) << std::hex << "device word " << word << ": the line was held back";
        else
            EXPECT_EQ(line + 1, index_of(m, Ev::Exit)) << std::hex << "device word " << word
                                                       << ": a file was written before the exit";
    }
}

TEST_P(Screen, ClearedBetweenDiscoveryAndBlockRead)
{
    Machine m = with_block(block_with_fsb(0x00));
    run(m);
    size_t clear = index_of(m, Ev::Clear);
    ASSERT_GT(clear, 0u) << "the screen is cleared before the discovery";
    ASSERT_LT(clear + 2, m.trace.size()) << "no clear, or nothing after it";
    EXPECT_EQ(m.trace[clear - 1].kind, Ev::IrqOn); // the discovery's last step
    EXPECT_EQ(m.trace[clear + 1].kind, Ev::Cursor);
    EXPECT_EQ(m.trace[clear + 2].port, SMB_BASE); // the block read's first access
    EXPECT_EQ(m.events(Ev::Clear).size(), 1u);
}

TEST_P(Screen, EveryCellBlankInTheStartAttributeWithoutBlink)
{
    struct Case {
        sim::ScreenMode mode;
        uint8_t page; // the page shown, whose cursor cell gives the attribute
        uint8_t attr;
        uint8_t want_attr;
        int rows;
    };
    for (Case c : {Case{{80, 24}, 0, 0x9E, 0x1E, 25}, Case{{80, 49}, 0, 0x07, 0x07, 50},
                   Case{{40, 0}, 0, 0xF0, 0x70, 25}, Case{{132, 42}, 0, 0x1F, 0x1F, 43},
                   Case{{80, 24}, 1, 0x2B, 0x2B, 25}}) {
        Machine m = machine(); // no controller: the screen is cleared all the same
        m.set_screen(c.mode, 0x4A); // every page '#' in 4A, every cursor at 0,0
        m.set_active_page(c.page);
        m.bios_set_cursor(c.page, 3, 5);
        m.set_cell(3, 5, 'x', c.attr);
        m.trace.clear();
        run(m);
        int bad = 0;
        for (int r = 0; r < c.rows; r++)
            for (int col = 0; col < c.mode.cols; col++)
                bad += m.cell_char(r, col) != ' ' || m.cell_attr(r, col) != c.want_attr;
        EXPECT_EQ(bad, 0) << "cols " << int(c.mode.cols) << " rows " << c.rows << " page " << int(c.page);
        EXPECT_EQ(m.cursor(c.page), std::make_pair(uint8_t(0), uint8_t(0)))
            << "the cursor of the page shown, " << int(c.page) << ", is not home";
        auto clears = m.events(Ev::Clear);
        ASSERT_EQ(clears.size(), 1u);
        EXPECT_EQ(clears[0].port, uint16_t((c.rows - 1) << 8 | (c.mode.cols - 1)))
            << "the clear must ask for exactly the screen, rows " << c.rows << " cols " << int(c.mode.cols);
        EXPECT_EQ(m.stdout_bytes, LINE_UNKNOWN); // nothing of the clear in the output
    }
}

// The README's table of exit statuses is what the run does: each row's
// status is the status of a board with that outcome, and "status 1 also"
// is the status of a 133 MHz board whose MBCLK finds no room.
TEST_P(Decode, TheReadmesStatusTableIsTheRuns)
{
    const std::string readme = source_file("README.md");
    const size_t table = readme.find("| Exit status | Meaning |");
    ASSERT_NE(table, std::string::npos);
    const std::string rows = readme.substr(table, readme.find("\n\n", table) - table);
    const std::vector<std::pair<std::string, uint8_t>> outcomes = {
        {"133 MHz", 0x01}, {"100 MHz", 0x00}, {"not recognised", 0x0F}};
    int seen = 0;
    for (const pattern::Match &row : pattern::all(rows, R"(\| (\d) \| ([^|]*) \|)")) {
        const std::string &meaning = row[2];
        for (const auto &[says, byte6] : outcomes)
            if (meaning.rfind(says, 0) == 0) {
                Machine m = with_block(block_with_fsb(byte6));
                EXPECT_EQ(run(m), std::stoi(row[1])) << "the README says: " << row[0];
                seen++;
            }
    }
    EXPECT_EQ(seen, 3) << rows;
    const size_t also = readme.find("Status 1 also means that `MBCLK` could not be stored");
    ASSERT_NE(also, std::string::npos) << "the README no longer says when else the status is 1";
    Machine full = with_block(block_with_fsb(0x01));
    full.make_env(ROOT_ENV, 1, std::string(15, 'A') + "\0"s);
    EXPECT_EQ(run(full), 1);
}

// What the README's requirements and /V's legend claim, held to runs:
// before DOS 3.3 the first interpreter has no environment field, and the
// status the README gives for it is the run's; the count /V shows is in
// the base the README names.
TEST_P(Decode, TheReadmesClaimsAreTheRuns)
{
    const std::string readme = source_file("README.md");
    std::string flat;
    for (char c : readme.substr(0, readme.find("## Before the first run")))
        if (!((c == ' ' || c == '\n') && !flat.empty() && flat.back() == ' '))
            flat += c == '\n' ? ' ' : c;
    const auto before = pattern::search(flat, R"(no environment field in its process header; there the probe prints its line, stores nothing and ends with status (\d))");
    ASSERT_TRUE(before) << "the README no longer says what the probe does before DOS 3.3";
    Machine no_env = with_block(block_with_fsb(0x01));
    no_env.make_psp(ROOT_PSP, ROOT_PSP, 0x0000);
    EXPECT_EQ(run(no_env), std::stoi((*before)[1])) << "the README says: " << (*before)[0];

    const auto count = pattern::search(readme, R"(`Count`: the byte count the controller reported \((\w+)\))");
    ASSERT_TRUE(count) << "the README no longer says in which base /V shows the count";
    std::vector<uint8_t> block(16, 0x5A);
    block[6] = 0x01;
    Machine m = with_block(block);
    m.set_command_tail(PROGRAM_PSP, " /V");
    run(m);
    const std::string shown = (*count)[1] == "decimal" ? "Count 16," : (*count)[1] == "hex" ? "Count 10," : "?";
    EXPECT_NE(m.stdout_bytes.find("\r\n" + shown), std::string::npos)
        << "the README says the count is " << (*count)[1] << ":\n" << m.stdout_bytes;
}

} // namespace

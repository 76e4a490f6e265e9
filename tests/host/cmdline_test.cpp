// The command line: one table of command tails, each run on a simulated
// board beside the same board run without arguments. The help and a
// refused line touch nothing; /V is the plain run to the port, plus its
// report; /D is the plain run's discovery and a look at the base device,
// nothing more; blanks, and tails that lie about their length, are the
// plain run. Then the report's and /D's every text, and the help's claims
// held against what the runs do.
#include <set>
#include <sstream>

#include "board.h"
#include "pattern.h"

using namespace board;
using namespace std::string_literals;

namespace {

ON_BOTH(CommandLine);

enum class Want {
    Plain,   // exactly the run without arguments
    Help,    // the help, status 0, nothing touched
    Refused, // one line on stderr naming the word, status 0, nothing touched
    Verbose, // the plain run, then the report
    Describe, // the plain run's discovery, configuration reads, a text, status 0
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
    // Code-page letters are bytes from 80h up, which the program's own texts
    // use as codes: typed, they are shown as typed.
    {"a code-page word", " caf\x82", Want::Refused, "caf\x82"},
    {"bytes that are the texts' codes", " \x80\x84\x8B\xFF", Want::Refused, "\x80\x84\x8B\xFF"},
    {"a code-page word after /V", " /V \xE9t\xE9", Want::Refused, "\xE9t\xE9"},
    {"/D", " /D", Want::Describe},
    {"-d", " -d", Want::Describe},
    {"/D over /V", " /V /D", Want::Describe},
    {"/D/V run together", " /D/V", Want::Describe},
    {"/? over /D", " /D /?", Want::Help},
    {"a stray word beside /D", " /D x", Want::Refused, "x"},
    {"length byte over 127, no CR", std::string(127, ' '), Want::Plain, {}, 0xFF, false},
    {"length 127 of blanks, no CR", std::string(127, ' '), Want::Plain, {}, 127, false},
    // The tail's last byte is the PSP's last, offset FFh: the word is whole
    // to its end, and shown cut at 24.
    {"length 127, no CR, a word to offset FFh", std::string(103, ' ') + "/" + std::string(22, 'x') + "Z", Want::Refused,
     "/" + std::string(22, 'x') + "Z", 127, false},
    {"length 127, no CR, /V at offset FEh", std::string(125, ' ') + "/V", Want::Verbose, {}, 127, false},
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

// /D: the plain run's discovery, event for event, then configuration reads
// of registers 00h and 08h alone, with interrupts off around them, and
// then only its text. No controller, delay port, screen or DOS memory.
void expect_describes(const Machine &m, const Machine &plain, const std::string &what)
{
    const std::vector<Event> discovery = discovery_trace(plain);
    ASSERT_GE(m.trace.size(), discovery.size()) << what;
    EXPECT_EQ(lines({m.trace.begin(), m.trace.begin() + long(discovery.size())}), lines(discovery))
        << what << ": not the plain run's discovery";
    size_t i = discovery.size();
    while (i < m.trace.size() && m.trace[i].kind != Ev::Stdout)
        i++;
    ASSERT_GE(i - discovery.size(), 4u) << what;
    EXPECT_EQ(m.trace[discovery.size()].kind, Ev::IrqOff) << what;
    EXPECT_EQ(m.trace[i - 1].kind, Ev::IrqOn) << what;
    for (size_t k = discovery.size() + 1; k + 1 < i; k += 2) {
        const Event &address = m.trace[k], &data = m.trace[k + 1];
        EXPECT_TRUE(address.kind == Ev::Out && address.port == 0xCF8 && address.width == 32 &&
                    (address.value & 0xFF) % 8 == 0 && (address.value & 0xFF) <= 0x08)
            << what << ": not the address of register 00h or 08h: " << sim::describe(address);
        EXPECT_TRUE(data.kind == Ev::In && data.port == 0xCFC && data.width == 32)
            << what << ": not a configuration read: " << sim::describe(data);
    }
    for (; i < m.trace.size(); i++)
        EXPECT_TRUE(m.trace[i].kind == Ev::Stdout || m.trace[i].kind == Ev::Exit)
            << what << ": after the text: " << sim::describe(m.trace[i]);
    EXPECT_EQ(count(m, {Ev::Clear, Ev::Cursor, Ev::MemWrite}), 0u) << what << ": the screen or DOS memory changed";
    EXPECT_EQ(m.video_calls, 0u) << what << ": an INT 10h call";
    EXPECT_EQ(m.foreign_reads, 0u) << what << ": DOS or BIOS memory read";
    EXPECT_EQ(m.stderr_bytes, "") << what;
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
        const std::vector<std::string> rows = text_rows(m.stdout_bytes);
        ASSERT_FALSE(rows.empty()) << what << ": no help";
        EXPECT_EQ(rows[0].rfind("FSBPROBE " + version() + ": ", 0), 0u)
            << what << ": the help's first line does not name FSBPROBE " << version() << ": " << rows[0];
        EXPECT_NE(m.stdout_bytes.find("See README.TXT.\r\n"), std::string::npos) << what;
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
        EXPECT_LE(m.stderr_bytes.size(), 79u + 2) << what << ": the refusal runs past 79 columns";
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
    case Want::Describe:
        EXPECT_EQ(status, 0) << what;
        expect_describes(m, plain, what);
        EXPECT_EQ(m.stdout_bytes.rfind("00:03.0 reg 00 = 15631234\r\n", 0), 0u) << what << ": no discovery lines";
        break;
    }
}

TEST_P(CommandLine, EachTailOnA133MHzBoard)
{
    for (const Tail &t : tails)
        check(t, with_block(block_with_fsb(0x01)), GetParam().run);
}

// The report: what the discovery read, the base, the transfer, the block,
// byte 6 and where MBCLK went; after the line, whatever the outcome. One
// row for each way each of them can go.
TEST_P(CommandLine, VerboseReport)
{
    const std::string DIRECT = "00:03.0 reg 00 = 15631234\r\n"
                               "00:03.0 reg 80 = 0500\r\n"
                               "Base 0500\r\n";
    const std::string FULL_133 = "Count 8, 8 received, finished\r\n"
                                 " 11 22 33 44 55 66[01] 88\r\n"
                                 "Byte 6 = 01, low nibble 1: 133MHz\r\n";
    const std::string STORED = "MBCLK stored: PSP 0800, env 0900, 256 bytes, 242 free\r\n";
    const std::string UNDRIVEN = "No byte 6: Unknow\r\n" + STORED;
    // A base on the second layout, from device 3's register 0xE2 (device
    // 3 answering, with ID 0).
    auto selected = [](uint16_t regE2) {
        Machine m = machine();
        selected_base(m, 0xF7, 3, regE2);
        return m;
    };
    auto refused = [](const char *raw, const char *base, const char *why) {
        return std::string("00:03.0 reg 00 = 00000000\r\n00:07.0 reg 72 = F7\r\n00:03.0 reg E2 = ") + raw +
               "\r\nBase " + base + " refused: " + why + "\r\n";
    };
    auto env = [](const std::string &content, uint16_t paragraphs = 16, char sig = 'M') {
        Machine m = with_block(block_with_fsb(0x01));
        m.make_env(ROOT_ENV, paragraphs, content, sig);
        return m;
    };
    auto bytes = [](int n, uint8_t fsb) {
        std::vector<uint8_t> b(static_cast<size_t>(n));
        for (int i = 0; i < n; i++)
            b[size_t(i)] = uint8_t(i == 6 ? fsb : 0xB0 + i);
        return b;
    };
    Machine never_ready = with_block({0x0A, 0x0B, 0x0C});
    never_ready.smbus.status = {0x00}; // idle, then neither ready nor finished
    never_ready.smbus.status_after = 0x00;
    Machine never_idle = with_block(block_with_fsb(0x00));
    never_idle.smbus.status.clear(); // ready all the time, and so never idle
    never_idle.smbus.status_after = 0xC1;
    Machine busy_40 = with_block(block_with_fsb(0x01)); // 40h at every idle attempt, then as usual
    std::vector<uint8_t> script(100, 0x40);
    script.insert(script.end(), busy_40.smbus.status.begin() + 1, busy_40.smbus.status.end());
    busy_40.smbus.status = script;
    Machine stuck = with_block(block_with_fsb(0x01));
    stuck.smbus.status.clear(); // FFh throughout: never idle, and then never ready
    stuck.smbus.status_after = 0xFF;
    Machine zero = machine();
    direct_base(zero, 0x0000);
    Machine no_root = with_block(block_with_fsb(0x01));
    no_root.make_psp(ROOT_PSP, PROGRAM_PSP, ROOT_ENV); // the root names the program: a loop
    Machine broken = with_block(block_with_fsb(0x01));
    broken.make_psp(PROGRAM_PSP, 0x0000, PROGRAM_ENV);
    Machine no_env = with_block(block_with_fsb(0x01));
    no_env.make_psp(ROOT_PSP, ROOT_PSP, 0x0000);
    Machine no_end = env("MBCLK=1\0ABCDEFG="s, 1);
    no_end.poke_bytes(uint16_t(ROOT_ENV + 1), 0, "\0\0"s); // the list ends only past the block

    struct Case {
        const char *what;
        Machine m;
        std::string report; // what follows the result line
    };
    std::vector<Case> cases;
    cases.push_back({"100 MHz", with_block(block_with_fsb(0xF0)),
                     DIRECT + "Count 8, 8 received, finished\r\n 11 22 33 44 55 66[F0] 88\r\n"
                              "Byte 6 = F0, low nibble 0: 100MHz\r\n" + STORED});
    cases.push_back({"133 MHz", with_block(block_with_fsb(0x01)), DIRECT + FULL_133 + STORED});
    cases.push_back({"Unknow from byte 6", with_block(block_with_fsb(0x2F)),
                     DIRECT + "Count 8, 8 received, finished\r\n 11 22 33 44 55 66[2F] 88\r\n"
                              "Byte 6 = 2F, low nibble F: Unknow\r\n" + STORED});
    // The block's length, at byte 6 and at the end of a row.
    cases.push_back({"6 bytes: no byte 6", with_block(bytes(6, 0)),
                     DIRECT + "Count 6, 6 received, finished\r\n B0 B1 B2 B3 B4 B5\r\n" + UNDRIVEN});
    cases.push_back({"7 bytes: byte 6 the last", with_block(bytes(7, 0x01)),
                     DIRECT + "Count 7, 7 received, finished\r\n B0 B1 B2 B3 B4 B5[01]\r\n"
                              "Byte 6 = 01, low nibble 1: 133MHz\r\n" + STORED});
    cases.push_back({"16 bytes: one full row", with_block(bytes(16, 0x00)),
                     DIRECT + "Count 16, 16 received, finished\r\n"
                              " B0 B1 B2 B3 B4 B5[00] B7 B8 B9 BA BB BC BD BE BF\r\n"
                              "Byte 6 = 00, low nibble 0: 100MHz\r\n" + STORED});
    cases.push_back({"17 bytes: a second row of one", with_block(bytes(17, 0x00)),
                     DIRECT + "Count 17, 17 received, finished\r\n"
                              " B0 B1 B2 B3 B4 B5[00] B7 B8 B9 BA BB BC BD BE BF\r\n C0\r\n"
                              "Byte 6 = 00, low nibble 0: 100MHz\r\n" + STORED});
    // How the transfer ended.
    cases.push_back({"stopped short", with_block(block_with_fsb(0x01), 3),
                     DIRECT + "Count 8, 3 received, stopped short\r\n 11 22 33\r\n" + UNDRIVEN});
    cases.push_back({"never ready", never_ready,
                     DIRECT + "Count 3, 3 received, never ready\r\n 0A 0B 0C\r\n" + UNDRIVEN});
    cases.push_back({"never idle", never_idle,
                     DIRECT + "Count 8, 8 received, never idle\r\n 11 22 33 44 55 66[00] 88\r\n"
                              "Byte 6 = 00, low nibble 0: 100MHz\r\n" + STORED});
    cases.push_back({"never idle: 40h at every attempt", busy_40, DIRECT + "Count 8, 8 received, never idle\r\n" +
                                                                     FULL_133.substr(FULL_133.find("\r\n") + 2) + STORED});
    cases.push_back({"never idle, then never ready: status FFh throughout", stuck,
                     DIRECT + "Count 8, 8 received, never idle\r\n 11 22 33 44 55 66[01] 88\r\n"
                              "Byte 6 = 01, low nibble 1: 133MHz\r\n" + STORED});
    // Each reason to refuse a base.
    cases.push_back({"a base of zero", zero,
                     "00:03.0 reg 00 = 15631234\r\n00:03.0 reg 80 = 0000\r\nBase 0000 refused: zero\r\n" + UNDRIVEN});
    cases.push_back({"nothing answering", machine(), // selector 3, device 8, FFFF
                     "00:03.0 reg 00 = FFFFFFFF\r\n00:07.0 reg 72 = FF\r\n00:08.0 reg E2 = FFFF\r\n"
                     "Base FFFE refused: nothing answers\r\n" + UNDRIVEN});
    cases.push_back({"a base too near FFFF", selected(0xFFFB), refused("FFFB", "FFFA", "too near FFFF") + UNDRIVEN});
    cases.push_back({"a base over the PCI ports", selected(0x0CF5),
                     refused("0CF5", "0CF4", "over the PCI ports") + UNDRIVEN});
    cases.push_back({"a base over the delay port", selected(0x00E5),
                     refused("00E5", "00E4", "over the delay port") + UNDRIVEN});
    // Each way the update can fail. Free bytes are those behind the list's
    // closing NUL; the entry and its NUL need 13 of them.
    const std::string DRIVEN_133 = DIRECT + FULL_133;
    cases.push_back({"no room", env("MBCLK=1\0ABCDEFGHIJ=KLMNOPQRS\0\0"s, 2),
                     DRIVEN_133 + "MBCLK not stored: no room: PSP 0800, env 0900, 32 bytes, 10 free, 13 needed\r\n"});
    cases.push_back({"room for the entry exactly", env(std::string(17, 'A') + "\0\0"s, 2),
                     DRIVEN_133 + "MBCLK stored: PSP 0800, env 0900, 32 bytes, 0 free\r\n"});
    cases.push_back({"one byte short of room", env(std::string(18, 'A') + "\0\0"s, 2),
                     DRIVEN_133 + "MBCLK not stored: no room: PSP 0800, env 0900, 32 bytes, 12 free, 13 needed\r\n"});
    cases.push_back({"a parent chain that loops", no_root, DRIVEN_133 + "MBCLK not stored: parent chain broken\r\n"});
    cases.push_back({"a parent chain that breaks off", broken, DRIVEN_133 + "MBCLK not stored: parent chain broken\r\n"});
    cases.push_back({"no environment", no_env, DRIVEN_133 + "MBCLK not stored: no env: PSP 0800, env 0000\r\n"});
    cases.push_back({"no MCB", env("A=1\0\0"s, 16, 'x'), DRIVEN_133 + "MBCLK not stored: bad MCB: PSP 0800, env 0900\r\n"});
    cases.push_back({"no end mark", no_end, DRIVEN_133 + "MBCLK not stored: no end mark: PSP 0800, env 0900, 16 bytes\r\n"});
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

// /D on every layout the discovery knows, and on each base it refuses: the
// plain run's discovery, the base device's identity and class, and what the
// probe would drive. Exact text; nothing driven.
TEST_P(CommandLine, DescribeEachLayoutAndRefusal)
{
    struct Case {
        const char *what;
        void (*lay)(Machine &);
        std::string text;
    };
    // The base device answers with an identity and class code of its own.
    auto device = [](Machine &m, uint8_t dev) {
        m.pci.set32(dev, 0, 0x00, 0x0C000000u | uint32_t(dev) << 16 | 0x1106);
        m.pci.set32(dev, 0, 0x08, 0x0C050000u | dev);
    };
    const std::vector<Case> cases = {
        {"direct layout", [](Machine &m) { direct_base(m, 0x5001), m.pci.set32(3, 0, 0x08, 0x0C050002); },
         "00:03.0 reg 00 = 15631234\r\n00:03.0 reg 80 = 5001\r\nBase 5000\r\n"
         "Base device 00:03.0 = 15631234, class 0C050002\r\n"
         "FSBPROBE would drive ports 5000-5007 and write the delay port 00EB.\r\n"},
        {"selector 0xF3: device 17", [](Machine &m) { selected_base(m, 0xF3, 17, 0x6C01); },
         "00:03.0 reg 00 = FFFFFFFF\r\n00:07.0 reg 72 = F3\r\n00:11.0 reg E2 = 6C01\r\nBase 6C00\r\n"
         "Base device 00:11.0 = 0C111106, class 0C050011\r\n"
         "FSBPROBE would drive ports 6C00-6C07 and write the delay port 00EB.\r\n"},
        {"selector 0xF7: device 3, identity not read again", [](Machine &m) { selected_base(m, 0xF7, 3, 0x6C0F); },
         "00:03.0 reg 00 = 0C031106\r\n00:07.0 reg 72 = F7\r\n00:03.0 reg E2 = 6C0F\r\nBase 6C0E\r\n"
         "Base device 00:03.0 = 0C031106, class 0C050003\r\n"
         "FSBPROBE would drive ports 6C0E-6C15 and write the delay port 00EB.\r\n"},
        {"selector 0xFB: device 6", [](Machine &m) { selected_base(m, 0xFB, 6, 0x0D00); },
         "00:03.0 reg 00 = FFFFFFFF\r\n00:07.0 reg 72 = FB\r\n00:06.0 reg E2 = 0D00\r\nBase 0D00\r\n"
         "Base device 00:06.0 = 0C061106, class 0C050006\r\n"
         "FSBPROBE would drive ports 0D00-0D07 and write the delay port 00EB.\r\n"},
        {"selector 0xFF: device 8, the highest base that fits", [](Machine &m) { selected_base(m, 0xFF, 8, 0xFFF9); },
         "00:03.0 reg 00 = FFFFFFFF\r\n00:07.0 reg 72 = FF\r\n00:08.0 reg E2 = FFF9\r\nBase FFF8\r\n"
         "Base device 00:08.0 = 0C081106, class 0C050008\r\n"
         "FSBPROBE would drive ports FFF8-FFFF and write the delay port 00EB.\r\n"},
        {"a base of zero", [](Machine &m) { direct_base(m, 0x0000); },
         "00:03.0 reg 00 = 15631234\r\n00:03.0 reg 80 = 0000\r\nBase 0000 refused: zero\r\n"
         "Base device 00:03.0 = 15631234, class 00000000\r\n"
         "FSBPROBE would touch no controller port (zero) and say Unknow.\r\n"},
        {"nothing answering", [](Machine &) {},
         "00:03.0 reg 00 = FFFFFFFF\r\n00:07.0 reg 72 = FF\r\n00:08.0 reg E2 = FFFF\r\n"
         "Base FFFE refused: nothing answers\r\n"
         "Base device 00:08.0 = FFFFFFFF, class FFFFFFFF\r\n"
         "FSBPROBE would touch no controller port (nothing answers) and say Unknow.\r\n"},
        {"a base too near FFFF", [](Machine &m) { selected_base(m, 0xFB, 6, 0xFFFB); },
         "00:03.0 reg 00 = FFFFFFFF\r\n00:07.0 reg 72 = FB\r\n00:06.0 reg E2 = FFFB\r\n"
         "Base FFFA refused: too near FFFF\r\n"
         "Base device 00:06.0 = 0C061106, class 0C050006\r\n"
         "FSBPROBE would touch no controller port (too near FFFF) and say Unknow.\r\n"},
        {"a base over the PCI ports", [](Machine &m) { selected_base(m, 0xFB, 6, 0x0CFF); },
         "00:03.0 reg 00 = FFFFFFFF\r\n00:07.0 reg 72 = FB\r\n00:06.0 reg E2 = 0CFF\r\n"
         "Base 0CFE refused: over the PCI ports\r\n"
         "Base device 00:06.0 = 0C061106, class 0C050006\r\n"
         "FSBPROBE would touch no controller port (over the PCI ports) and say Unknow.\r\n"},
        {"a base over the delay port", [](Machine &m) { selected_base(m, 0xFB, 6, 0x00EB); },
         "00:03.0 reg 00 = FFFFFFFF\r\n00:07.0 reg 72 = FB\r\n00:06.0 reg E2 = 00EB\r\n"
         "Base 00EA refused: over the delay port\r\n"
         "Base device 00:06.0 = 0C061106, class 0C050006\r\n"
         "FSBPROBE would touch no controller port (over the delay port) and say Unknow.\r\n"},
    };
    for (const Case &c : cases) {
        Machine m = machine();
        c.lay(m);
        for (uint8_t dev : {17, 3, 6, 8})
            if (m.pci.function(dev, 0) && !(dev == 3 && m.pci.function(3, 0)->at(2) == 0x63))
                device(m, dev);
        m.smbus = sim::Smbus::behaving(m.smbus.base, block_with_fsb(0x01));
        Machine plain = m;
        run(plain);
        m.set_command_tail(PROGRAM_PSP, " /D");
        EXPECT_EQ(run(m), 0) << c.what;
        expect_describes(m, plain, c.what);
        EXPECT_EQ(m.stdout_bytes, c.text) << c.what;
        // Register 00h is read only where the discovery did not read it.
        size_t extra = 0;
        for (size_t i = discovery_trace(plain).size(); i < m.trace.size(); i++)
            extra += m.trace[i].kind == Ev::In;
        EXPECT_EQ(extra, m.stdout_bytes.find("Base device 00:03.0") != std::string::npos ? 1u : 2u)
            << c.what << ": configuration reads after the discovery";
    }
}

// What the help says of each outcome is what the run does: each row's
// line, MBCLK and status, and status 1 when MBCLK cannot be stored.
TEST_P(CommandLine, TheHelpTellsWhatTheRunDoes)
{
    Machine help = machine();
    help.set_command_tail(PROGRAM_PSP, " /?");
    run(help);
    const std::vector<uint8_t> bytes6 = {0x00, 0x01, 0x0F}; // a board for each outcome
    int rows = 0;
    for (const std::string &r : text_rows(help.stdout_bytes)) {
        const auto row = pattern::whole(r, R"( status (\d): (CPU FSB = [^,]*), MBCLK=(\S+))");
        if (!row)
            continue;
        const pattern::Match &m = *row;
        rows++;
        bool found = false;
        for (uint8_t b : bytes6) {
            Machine board = with_block(block_with_fsb(b));
            int status = run(board);
            if (board.stdout_bytes != m[2] + "\r\r\n")
                continue;
            found = true;
            EXPECT_EQ(status, std::stoi(m[1])) << "the help says: " << r;
            EXPECT_EQ(board.peek_bytes(ROOT_ENV, 0, 8 + m[3].length()), "MBCLK=" + m[3] + "\0\0"s)
                << "the help says: " << r;
        }
        EXPECT_TRUE(found) << "no board prints the help's line: " << r;
    }
    EXPECT_EQ(rows, 3) << help.stdout_bytes;
    // "status 1 also: MBCLK not stored", on a board whose run has status 2.
    ASSERT_NE(help.stdout_bytes.find(" status 1 also: MBCLK not stored\r\n"), std::string::npos) << help.stdout_bytes;
    Machine full = with_block(block_with_fsb(0x01));
    full.make_env(ROOT_ENV, 1, std::string(15, 'A') + "\0"s);
    EXPECT_EQ(run(full), 1);
    EXPECT_EQ(full.peek_bytes(ROOT_ENV, 0, 16).find("MBCLK"), std::string::npos);
}

// What the README (and so README.TXT, made of it) says of the switches is
// what the runs do: the status /D ends with, that /D wins over /V and /?
// over anything, and the version its help example shows.
TEST_P(CommandLine, TheReadmesWordsOnTheSwitchesAreTheRuns)
{
    std::string readme = source_file("README.md");
    for (char &c : readme)
        if (c == '\n')
            c = ' ';
    auto paragraph = [&](const std::string &start) {
        size_t at = readme.find(start);
        EXPECT_NE(at, std::string::npos) << "the README no longer says: " << start;
        return at == std::string::npos ? std::string() : readme.substr(at, readme.find("  ", at) - at);
    };
    auto run_tail = [&](const std::string &tail) {
        Machine m = with_block(block_with_fsb(0x01));
        m.set_command_tail(PROGRAM_PSP, tail);
        int status = run(m);
        return std::pair{status, m};
    };
    std::optional<pattern::Match> m;
    const std::string describe = paragraph("At the DOS prompt, run `FSBPROBE /D` first.");
    ASSERT_TRUE(m = pattern::search(describe, R"(ends with status (\d))")) << describe;
    auto [d_status, d] = run_tail(" /D");
    EXPECT_EQ(d_status, std::stoi((*m)[1])) << "the README says /D " << (*m)[0];
    EXPECT_EQ(count(d, {Ev::Clear}), 0u) << "the README says /D does not clear the screen";
    EXPECT_EQ(count(d, {Ev::MemWrite}), 0u) << "the README says /D stores no MBCLK";

    const std::string wins = paragraph("`/D` is described in");
    ASSERT_NE(wins.find("it wins over `/V`"), std::string::npos) << wins;
    for (const char *tail : {" /V /D", " /D /V", " /D/V"}) {
        auto [status, both] = run_tail(tail);
        EXPECT_EQ(status, d_status) << tail;
        EXPECT_EQ(both.stdout_bytes, d.stdout_bytes) << tail << ": not what /D alone tells";
    }

    const std::string help = paragraph("`/?` (or `/H`) prints the help");
    ASSERT_TRUE(m = pattern::search(help, R"(ends with status (\d))")) << help;
    const int help_status = std::stoi((*m)[1]);
    ASSERT_TRUE(m = pattern::search(help, R"(\(`(FSBPROBE [^`]*): \.\.\.`\))")) << help;
    const std::string shown = (*m)[1];
    ASSERT_NE(help.find("it wins over anything else on the line"), std::string::npos) << help;
    for (const char *tail : {" /?", " /H", " /V /D /X /?"}) {
        auto [status, h] = run_tail(tail);
        EXPECT_EQ(status, help_status) << tail;
        EXPECT_EQ(h.stdout_bytes.rfind(shown + ": ", 0), 0u)
            << "the README shows the help's first line as " << shown << "; FSBPROBE" << tail << " prints "
            << h.stdout_bytes.substr(0, h.stdout_bytes.find('\r'));
    }

    // A refused line: its status, and nothing touched.
    const std::string refused = paragraph("Anything else on the line, an unknown switch or a stray word");
    ASSERT_TRUE(m = pattern::search(refused, R"(ends with status (\d) without touching anything)")) << refused;
    for (const char *tail : {" /X", " stray"}) {
        Machine board = with_block(block_with_fsb(0x01));
        board.make_env(ROOT_ENV, 16, "MBCLK=100MHz\0\0"s);
        board.set_command_tail(PROGRAM_PSP, tail);
        EXPECT_EQ(run(board), std::stoi((*m)[1])) << "the README says a refused line " << (*m)[0] << ":" << tail;
        EXPECT_EQ(count(board, {Ev::Clear, Ev::MemWrite, Ev::In, Ev::Out}), 0u)
            << "the README says a refused line touches nothing:" << tail;
        EXPECT_EQ(board.peek_bytes(ROOT_ENV, 0, 14), "MBCLK=100MHz\0\0"s) << "the README says MBCLK keeps what it held";
    }

    // Redirected output: the line alone, and its line end as the README
    // tells it.
    const std::string redirect = paragraph("Redirecting the output (`FSBPROBE > FSB.TXT`)");
    ASSERT_TRUE(m = pattern::search(redirect, R"(ending in ((?:CR |LF ?)+))")) << redirect;
    std::string ending;
    std::istringstream said((*m)[1]);
    for (std::string w; said >> w;)
        ending += w == "CR" ? '\r' : '\n';
    Machine file = with_block(block_with_fsb(0x01));
    file.stdout_to = Machine::Stdout::File;
    run(file);
    EXPECT_EQ(file.stdout_bytes, "CPU FSB = 133MHz" + ending)
        << "the README says the file holds only the line, ending in " << (*m)[1];
    EXPECT_NE(count(file, {Ev::Clear}), 0u) << "the README says the screen is still cleared";
}

// The README's word on which device device 7's selector names: the bits it
// says choose the device, and no other bit plays a part.
TEST_P(CommandLine, TheReadmesSelectorBitsAreTheOnesTheProbeReads)
{
    std::string readme = source_file("README.md");
    for (char &c : readme)
        if (c == '\n')
            c = ' ';
    int claims = 0;
    for (const pattern::Match &claim : pattern::all(readme, R"(bits (\d)-(\d) (?:of device 7's register (?:0x)?72|name))")) {
        claims++;
        const unsigned hi = unsigned(std::stoi(claim[1])), lo = unsigned(std::stoi(claim[2]));
        const unsigned mask = ((1u << (hi - lo + 1)) - 1) << lo;
        // The device whose register E2 the probe reads, for each selector.
        auto named = [&](unsigned selector) {
            Machine m = machine();
            m.pci.set8(7, 0, 0x72, uint8_t(selector));
            run(m);
            int dev = -1;
            uint32_t address = 0;
            for (const auto &e : m.trace)
                if (e.kind == Ev::Out && e.port == 0xCF8)
                    address = e.value;
                else if (e.kind == Ev::In && e.port >= 0xCFC && (address & 0xFC) == 0xE0)
                    dev = int(address >> 11 & 0x1F);
            return dev;
        };
        // Each value of the named bits, with the others all clear, all set,
        // and each set alone.
        std::vector<unsigned> others = {0x00, 0xFF & ~mask};
        for (unsigned bit = 0; bit < 8; bit++)
            if (!(mask & 1u << bit))
                others.push_back(1u << bit);
        std::set<int> devices;
        for (unsigned value = 0; value <= mask; value += 1u << lo) {
            const int dev = named(value);
            devices.insert(dev);
            for (unsigned other : others)
                EXPECT_EQ(named(value | other), dev)
                    << "the README says bits " << hi << "-" << lo << " name the device; selector " << std::hex
                    << (value | other) << " names another than selector " << value;
        }
        EXPECT_EQ(devices.size(), size_t(1) << (hi - lo + 1)) << "bits " << hi << "-" << lo << " name fewer devices";
    }
    EXPECT_GT(claims, 0) << "the README no longer says which bits of register 0x72 name the device";
}

} // namespace

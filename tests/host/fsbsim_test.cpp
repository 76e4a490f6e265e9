// FSBSIM.COM, the probe over a simulated board that batch authors test
// with, run as shipped in the emulator: never a port access, whatever it
// is asked; for each word the byte 6 it puts on the board and the probe's
// own line, status and MBCLK; and its help's claims held against its runs.

#include <cstring>

#include "board.h"
#include "tests/emu/com_runner.h"
#include "pattern.h"

using namespace board;
using namespace std::string_literals;

namespace {

std::string fsbsim_path()
{
    const std::string &com = emu::com_path();
    return com.substr(0, com.rfind('/') + 1) + "FSBSIM.COM";
}

struct SimRun {
    int status;
    std::string out, err, mbclk; // the root's MBCLK entry afterwards; empty: none
    Machine m;
};

SimRun fsbsim(const std::string &tail, const std::string &program_env = "PATH=C:\\\0\0"s)
{
    Machine m = machine();
    m.make_env(PROGRAM_ENV, 8, program_env);
    m.set_command_tail(PROGRAM_PSP, tail);
    emu::Result r = emu::run_com(m, fsbsim_path());
    for (const auto &v : r.violations)
        ADD_FAILURE() << "FSBSIM" << tail << ": " << v;
    EXPECT_TRUE(m.events(Ev::In).empty() && m.events(Ev::Out).empty()) << "FSBSIM" << tail << ": a port access";
    for (const std::string *text : {&m.stdout_bytes, &m.stderr_bytes})
        for (const auto &row : text_rows(*text))
            EXPECT_LE(row.size(), 79u) << "FSBSIM" << tail << ": a line over 79 columns: " << row;
    std::string root = m.peek_bytes(ROOT_ENV, 0, 32), mbclk;
    if (root.rfind("MBCLK=", 0) == 0)
        mbclk = root.substr(0, root.find('\0'));
    else
        EXPECT_EQ(root, std::string(32, '\0')) << "FSBSIM" << tail << ": the root environment changed";
    return {r.status, m.stdout_bytes, m.stderr_bytes, mbclk, m};
}

const std::string HELP_START = "FSBSIM " + version() + ": FSBPROBE over a simulated board";
// A word it cannot take, named, from the line or from SET FSBSIM.
std::string refusal(const std::string &word, const std::string &from = "")
{
    return "FSBSIM: " + from + "\"" + word + "\" is not 133, 100 or UNKNOW; see FSBSIM /?\r\n";
}

TEST(Fsbsim, AnswersEachWordWithoutAPortAccess)
{
    struct Case {
        std::string tail;
        std::string program_env; // FSBPROBE's own environment block
        std::string out;         // standard output, or its start
        int status;
        std::string mbclk;
        std::string err = {};
    };
    const std::string NONE = "PATH=C:\\\0\0"s;
    const std::vector<Case> cases = {
        {" 133", NONE, "CPU FSB = 133MHz\r\r\n", 2, "MBCLK=133MHz"},
        {" 100", NONE, "CPU FSB = 100MHz\r\r\n", 1, "MBCLK=100MHz"},
        {" unknow", NONE, "CPU FSB = Unknow !\r\r\n", 0, "MBCLK=Unknow"},
        {" UnKnOw", NONE, "CPU FSB = Unknow !\r\r\n", 0, "MBCLK=Unknow"},
        {" 133 /V", "\0"s, "CPU FSB = 133MHz\r\r\n00:03.0 reg 00 = 15631234\r\n", 2, "MBCLK=133MHz"},
        {" 133/V", "\0"s, "CPU FSB = 133MHz\r\r\n00:03.0 reg 00 = 15631234\r\n", 2, "MBCLK=133MHz"},
        {" 100 -v", "\0"s, "CPU FSB = 100MHz\r\r\n00:03.0 reg 00 = 15631234\r\n", 1, "MBCLK=100MHz"},
        {"", "A=1\0FSBSIM=100\0\0"s, "CPU FSB = 100MHz\r\r\n", 1, "MBCLK=100MHz"},
        {"", "FSBSIM=unknow\0\0"s, "CPU FSB = Unknow !\r\r\n", 0, "MBCLK=Unknow"},
        {"", NONE, HELP_START, 0, ""},
        {"", "FSBSIM=99\0\0"s, "", 0, "", refusal("99", "SET FSBSIM=")},
        {"", "FSBSIM=133MHz\0\0"s, "", 0, "", refusal("133MHz", "SET FSBSIM=")},
        {" /V", "FSBSIM=133MHz /V\0\0"s, "", 0, "", refusal("133MHz", "SET FSBSIM=")},
        // The longest value it reads, 15 characters, and the longest word
        // it names, 20: both within 79 columns.
        {"", "FSBSIM=ABCDEFGHIJKLMNOPQRSTUVWXYZ\0\0"s, "", 0, "", refusal("ABCDEFGHIJKLMNO", "SET FSBSIM=")},
        {" ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\0"s, "", 0, "", refusal("ABCDEFGHIJKLMNOPQRST")},
        {"", "FSBSIM=\0\0"s, HELP_START, 0, ""},
        {" /?", "FSBSIM=133\0\0"s, HELP_START, 0, ""},
        {" -?", NONE, HELP_START, 0, ""},
        {" /H", NONE, HELP_START, 0, ""},
        {" -h", NONE, HELP_START, 0, ""},
        {" /D", NONE,
         "00:03.0 reg 00 = 15631234\r\n00:03.0 reg 80 = 0501\r\nBase 0500\r\n"
         "Base device 00:03.0 = 15631234, class 0C050002\r\n"
         "FSBPROBE would drive ports 0500-0507 and write the delay port 00EB.\r\n",
         0, ""},
        {" 133 -d", NONE, "00:03.0 reg 00 = 15631234\r\n", 0, ""},
        {" -D", NONE, "00:03.0 reg 00 = 15631234\r\n", 0, ""},
        {" -d", NONE, "00:03.0 reg 00 = 15631234\r\n", 0, ""},
        {" 133\t/V", "\0"s, "CPU FSB = 133MHz\r\r\n00:03.0 reg 00 = 15631234\r\n", 2, "MBCLK=133MHz"},
        {"\t133", NONE, "CPU FSB = 133MHz\r\r\n", 2, "MBCLK=133MHz"}, // FSBSIM<TAB>133 in a batch file
        {"\t100\t", NONE, "CPU FSB = 100MHz\r\r\n", 1, "MBCLK=100MHz"},
        {" 99", "\0"s, "", 0, "", refusal("99")},
        {" 1333", "\0"s, "", 0, "", refusal("1333")},
        {" 133MHz", "FSBSIM=133\0\0"s, "", 0, "", refusal("133MHz")},
        // Copied as FSBPROBE.COM, the variable gives the word for a line
        // of switches too, as a batch file's FSBPROBE /V asks.
        {" /V", "FSBSIM=133\0\0"s, "CPU FSB = 133MHz\r\r\n00:03.0 reg 00 = 15631234\r\n", 2, "MBCLK=133MHz"},
        {" /D", "FSBSIM=100\0\0"s, "00:03.0 reg 00 = 15631234\r\n", 0, ""},
        {" /X", "FSBSIM=133\0\0"s, "", 0, "", "FSBSIM: \"/X\" is not an option; see FSBSIM /?\r\n"},
        {" /V", NONE, "", 0, "",
         "FSBSIM: give 133, 100 or UNKNOW, or SET FSBSIM=133; see FSBSIM /?\r\n"},
    };
    for (const Case &c : cases) {
        SimRun r = fsbsim(c.tail, c.program_env);
        const std::string what = "FSBSIM" + c.tail;
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.mbclk, c.mbclk) << what;
        if (c.mbclk.empty()) {
            EXPECT_TRUE(r.m.events(Ev::Clear).empty()) << what << ": the screen was cleared";
        }
    }
}

// Each word puts its own byte 6 on the board, the whole byte: the probe's
// report shows it.
TEST(Fsbsim, EachWordsByte6)
{
    for (auto [word, byte6] : {std::pair{"133", "01"}, {"100", "00"}, {"UNKNOW", "0F"}}) {
        SimRun r = fsbsim(std::string(" ") + word + " /V");
        EXPECT_NE(r.out.find(std::string("[") + byte6 + "]"), std::string::npos) << word << "\n" << r.out;
        EXPECT_NE(r.out.find(std::string("Byte 6 = ") + byte6 + ","), std::string::npos) << word << "\n" << r.out;
    }
}

// What the help says each word gives is what FSBSIM gives for it.
TEST(Fsbsim, TheHelpTellsWhatEachWordDoes)
{
    SimRun help = fsbsim(" /?");
    int rows = 0;
    for (const std::string &r : text_rows(help.out)) {
        const auto m = pattern::whole(r, R"(^  FSBSIM (\S+) +(CPU FSB = \S+(?: !)?) +(MBCLK=\S+) +status (\d)$)");
        if (!m)
            continue;
        rows++;
        SimRun run = fsbsim(" " + (*m)[1]);
        EXPECT_EQ(run.out, (*m)[2] + "\r\r\n") << "the help says: " << r;
        EXPECT_EQ(run.mbclk, (*m)[3]) << "the help says: " << r;
        EXPECT_EQ(run.status, std::stoi((*m)[4])) << "the help says: " << r;
    }
    EXPECT_EQ(rows, 3) << help.out;
}

// The README's table of FSBSIM's words is what FSBSIM does.
TEST(Fsbsim, TheReadmesRowsAreItsRuns)
{
    const std::string readme = source_file("README.md");
    int rows = 0;
    for (const pattern::Match &m : pattern::all(readme, R"(\n    FSBSIM (\S+) +(CPU FSB = [^,]+), (MBCLK=\S+), status (\d)(?=\n))")) {
        rows++;
        SimRun run = fsbsim(" " + m[1]);
        EXPECT_EQ(run.out, m[2] + "\r\r\n") << "the README says: " << m[0];
        EXPECT_EQ(run.mbclk, m[3]) << "the README says: " << m[0];
        EXPECT_EQ(run.status, std::stoi(m[4])) << "the README says: " << m[0];
    }
    EXPECT_GT(rows, 0) << "no row of FSBSIM's words in the README";
}

// Every command the help offers is one FSBSIM takes, and does what the
// help says of it: a report for /V, FSBPROBE /D's lines for /D, the help
// for /?.
TEST(Fsbsim, EveryCommandTheHelpOffersIsTaken)
{
    SimRun help = fsbsim(" /?");
    std::string text;
    for (const std::string &r : text_rows(help.out))
        text += r + " ";
    int offered = 0;
    for (const pattern::Match &command : pattern::all(text, R"(FSBSIM((?: (?:133|100|UNKNOW|[/-]\S+))+))")) {
        offered++;
        std::string tail = command[1];
        while (!tail.empty() && (tail.back() == '.' || tail.back() == ';' || tail.back() == ','))
            tail.pop_back();
        SimRun run = fsbsim(tail, "\0"s);
        const std::string what = "the help offers FSBSIM" + tail;
        EXPECT_EQ(run.err, "") << what << ", and FSBSIM refuses it";
        if (tail.find("/V") != std::string::npos) {
            EXPECT_NE(run.out.find("\r\n00:03.0 reg 00 = "), std::string::npos) << what << ": no report\n" << run.out;
        }
        if (tail.find("/D") != std::string::npos) {
            EXPECT_NE(run.out.find("FSBPROBE would drive ports"), std::string::npos) << what << "\n" << run.out;
        }
        if (tail.find("/?") != std::string::npos) {
            EXPECT_EQ(run.out.rfind(HELP_START, 0), 0u) << what << "\n" << run.out;
        }
    }
    EXPECT_GT(offered, 0) << "no command found in the help:\n" << help.out;
}

// The variable the help names is the one FSBSIM reads: set to each word,
// with no word on the line, it gives that word's run.
TEST(Fsbsim, TheHelpNamesTheVariableItReads)
{
    SimRun help = fsbsim(" /?");
    const auto m = pattern::search(help.out, R"(SET (\w+)=133)");
    ASSERT_TRUE(m) << help.out;
    const std::string name = (*m)[1];
    for (auto [word, status] : {std::pair{"133", 2}, {"100", 1}, {"UNKNOW", 0}}) {
        SimRun run = fsbsim("", "PATH=C:\\\0"s + name + "=" + word + "\0\0"s);
        EXPECT_EQ(run.status, status) << "SET " << name << "=" << word;
        EXPECT_EQ(run.mbclk, "MBCLK=" + (status == 0 ? std::string("Unknow") : word + std::string("MHz")))
            << "SET " << name << "=" << word;
    }
}

} // namespace

// Every document that shows one of the probe's result lines shows it as the
// probe prints it: the README, README.TXT made from it, fsbcheck's page
// and man page, the maintainers' guide, and FSBSIM's and FSBPROBE's help.
// Each "CPU FSB" in them, with its line breaks and Markdown's backquotes
// taken out, starts one of the three lines FSBSIM prints, with the
// probe's own code, and ends where that line ends.
TEST(Fsbsim, TheDocumentsShowTheProbesOwnResultLines)
{
    std::vector<std::string> lines;
    for (const char *word : {" 100", " 133", " UNKNOW"}) {
        const std::string out = fsbsim(word).out;
        ASSERT_GE(out.size(), 3u) << "FSBSIM" << word << " printed nothing";
        lines.push_back(out.substr(0, out.size() - 3));
    }
    std::vector<std::pair<std::string, std::string>> docs;
    for (const char *path : {"README.md", "docs/fsbcheck.md", "docs/fsbcheck.1", "tests/README.md"})
        docs.push_back({path, source_file(path)});
    const std::string made = std::string(FSBPROBE_SOURCE_DIR) + "/release/readme-txt " + FSBPROBE_SOURCE_DIR +
                             "/README.md " + version() + " MIT";
    std::string txt;
    if (FILE *p = popen(made.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            txt.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << made;
    }
    EXPECT_GT(txt.size(), 1000u) << made << " made no README.TXT";
    docs.push_back({"README.TXT", txt});
    docs.push_back({"FSBSIM /?", fsbsim(" /?").out});
    Machine m = machine();
    m.set_command_tail(PROGRAM_PSP, " /?");
    emu::run_com(m, emu::com_path());
    docs.push_back({"FSBPROBE /?", m.stdout_bytes});
    // Each document with its line breaks and Markdown's backquotes out.
    for (auto &[where, text] : docs) {
        std::string flat;
        for (char c : text)
            if (c == '\r' || c == '\n' || c == '\t' || c == ' ')
                flat += flat.empty() || flat.back() == ' ' ? "" : " ";
            else if (c != '`')
                flat += c;
        text = flat;
    }
    size_t shown = 0;
    for (auto &[where, flat] : docs) {
        for (size_t at = 0; (at = flat.find("CPU FSB", at)) != std::string::npos; at++) {
            shown++;
            bool one = false;
            for (const std::string &l : lines) {
                const char after = at + l.size() < flat.size() ? flat[at + l.size()] : ' ';
                one |= flat.compare(at, l.size(), l) == 0 && !isalnum((unsigned char)after) && after != '!' &&
                       flat.compare(at + l.size(), 2, " !") != 0;
            }
            EXPECT_TRUE(one) << where << " shows \"" << flat.substr(at, 24) << "...\", which is none of the probe's lines: "
                             << lines[0] << ", " << lines[1] << ", " << lines[2];
        }
    }
    EXPECT_GT(shown, 10u) << "the documents show the probe's lines nowhere";
    // And MBCLK's value as the probe stores it, wherever they show it set
    // ("MBCLK=133MHz", "MBCLK is 133MHz"), never "133 MHz".
    std::vector<std::string> values;
    for (const char *word : {" 100", " 133", " UNKNOW"})
        values.push_back(fsbsim(word).mbclk.substr(6));
    size_t set = 0;
    for (auto &[where, flat] : docs) {
        for (const char *lead : {"MBCLK=", "MBCLK is "})
            for (size_t at = 0; (at = flat.find(lead, at)) != std::string::npos; at++) {
                const std::string rest = flat.substr(at + strlen(lead), 12);
                if (rest.empty() || !(isdigit((unsigned char)rest[0]) || isupper((unsigned char)rest[0])) ||
                    rest.rfind("%MBCLK%", 0) == 0)
                    continue; // words about it, a batch file's own, or MBCLK cleared
                set++;
                bool one = false;
                for (const std::string &v : values)
                    one |= rest.rfind(v, 0) == 0 && (rest.size() == v.size() || !isalnum((unsigned char)rest[v.size()]));
                EXPECT_TRUE(one) << where << " shows " << lead << rest << "..., which is none of MBCLK's values: "
                                 << values[0] << ", " << values[1] << ", " << values[2];
            }
    }
    EXPECT_GT(set, 5u) << "the documents show MBCLK's value nowhere";
}

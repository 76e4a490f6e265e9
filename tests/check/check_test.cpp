// fsbcheck over dumps in the formats Linux gives them, and a round trip:
// boards of the host tests written out as lspci -xxx text, whose answer must
// be what the probe does on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/check/run.h"
#include "tests/host/board.h"
#include "tests/host/pattern.h"

namespace {

using namespace checkrun;

// One run of fsbcheck and what must come of it. `status` does double duty: it is the exit status
// expected, and it picks the stream searched, standard error for 2 and standard output for the
// others.
struct Case {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> says; // in the report, or in the complaint for status 2
    // A sentence here must be absent from the stream that `says` is searched in. The default lets
    // a row stop after `says`.
    std::vector<std::string> not_says = {};
};

// Why the probe refuses a base, as fsbcheck says it: each refused row says
// its own sentence exactly, and no other.
const std::string ZERO = "it is zero: no base at all";
// Rows for this reason also rule out TOO_HIGH: the base 0xFFFE, all ones with bit 0 cleared, would
// run past the last port as well (0xFFFE + 7 = 0x10005), yet the report must give this reason
// alone.
const std::string ALL_ONES = "it is what a base register that reads all ones gives: nothing answers there";
// The eighth register is at base + 7. The row at 0xFFFA would end at 0x10001, which is port 0001
// in 16 bits; 0xFFF8 is the highest base whose registers still end at FFFF.
const std::string TOO_HIGH = "its eight registers would run past port FFFF and wrap to the lowest ports";
// An overlap counts, not just a base inside the range: the row at 0x0CF4 starts below the PCI
// ports but covers 0CF4-0CFB, and so 0CF8-0CFB.
const std::string OVER_PCI = "its eight registers would lie over the PCI configuration ports 0CF8-0CFF";
// The row for this uses 0x00E4, the lowest base that reaches the delay port: 0xE4 + 7 = 0xEB, so
// the last register alone lies on it.
const std::string OVER_DELAY = "its eight registers would lie over the delay port 00EB, which the probe writes";
// A refusal sentence added to the ones above belongs in this list too, or no row would notice it
// printed beside another reason. The strings must stay defined before the list, which copies them
// when it is initialised.
const std::vector<std::string> REFUSALS = {ZERO, ALL_ONES, TOO_HIGH, OVER_PCI, OVER_DELAY};
// The result goes into a row's `not_says`, next to `own` in its `says`. Sentences are compared
// whole: refusals_but(ZERO) gives the other four, while a text that is not in the list would give
// all five.
std::vector<std::string> refusals_but(const std::string &own)
{
    std::vector<std::string> out;
    for (const auto &r : REFUSALS)
        if (r != own)
            out.push_back(r);
    return out;
}

// The rows check with EXPECT, so a failing row is reported under its `what` and the rows after it
// still run.
TEST(Fsbcheck, FixturesInLinuxFormats)
{
    // Expected where the port list bears the base out, and forbidden in two rows where the list
    // names an SMBus driver but still does not settle it: ports shared with parport0, and ports
    // under another PCI function.
    const std::string SMBUS = "the kernel lists these ports as an SMBus controller's";
    // The opening of the warning. Rows add the port range and the reason to it; the selector 0xF7
    // row uses it bare, where the opening is enough.
    const std::string WARN = "WARNING: the kernel does not list";
    // Goes with status 3, a refused base. Rows with it need no port list, since there are no ports
    // to look up.
    const std::string NOTHING = "would touch no controller port";
    // Statuses here: 0 the base is borne out or nothing speaks against it, 1 the port list speaks
    // against it, 2 bad input, 3 base refused, 4 cannot tell. The direct layout clears bits 3-0 of
    // register 0x80 (0x5003 gives 0x5000); the selected one clears bit 0 of register 0xE2 (0x6C01
    // gives 0x6C00). The selector's bits 3-2 go with the device: 0xF3 is 00 and device 17, 0xF7 is
    // 01 and 3, 0xFB is 10 and 6, 0xFF is 11 and 8. The 5-byte block ends before byte 6, hence its
    // Unknow.
    const std::vector<Case> cases = {
        {"device 3 with ID 0x1563", {"--lspci", "direct.txt", "--block", "block-133.i2c", "--ioports", "ioports-smbus.txt"}, 0,
         {"device ID 0x1563", "register 0x00 of 00:03.0 reads 0x15631234: device ID 0x1563",
          "register 0x80 of 00:03.0 reads 0x5003", "base 0x5000", "5000-5007",
          SMBUS, "\"CPU FSB = 133MHz\", end with exit status 2 and set MBCLK=133MHz"}},
        {"device 1f beside the others", {"--lspci", "device-1f.txt", "--ioports", "ioports-smbus.txt"}, 0,
         {"register 0x80 of 00:03.0 reads 0x5003", SMBUS}},
        {"an SMBus entry beside another device's", {"--lspci", "direct.txt", "--ioports", "ioports-siblings.txt"}, 0,
         {"5000-5007 : smbus_host", SMBUS}, {"serial", "WARNING"}},
        {"an SMBus range from inside the eight ports", {"--lspci", "direct.txt", "--ioports", "ioports-inside.txt"}, 1,
         {"5004-501F : smbus_host", WARN + " 5000-5007 as an SMBus controller's: it gives only part of them to "
                                          "smbus_host, and 5000-5003 to no driver."}},
        {"an SMBus entry and another device's at one depth", {"--lspci", "direct.txt", "--ioports", "ioports-shared.txt"},
         1, {"5000-5003 : smbus_host", "5004-5007 : parport0",
             WARN + " 5000-5007 as an SMBus controller's alone: it gives them to smbus_host and to parport0."},
         {SMBUS}},
        {"owner names as SMBus drivers write them", {"--lspci", "direct.txt", "--ioports", "ioports-drivers.txt"}, 0,
         {"xyz-smb", SMBUS}},
        {"owner names as SMBus drivers write them, too", {"--lspci", "selector-0.txt", "--ioports", "ioports-drivers.txt"},
         0, {"nForce2 SMBus", SMBUS}},
        {"a block of 256 bytes", {"--lspci", "direct.txt", "--block", "block-256.hex"}, 2,
         {"block-256.hex:16: more than 255 bytes"}},
        {"an option last, without its value", {"--ioports", "ioports-smbus.txt", "--lspci"}, 2,
         {"--lspci: expected a file name after it"}},
        {"an option where its value should be", {"--lspci", "--block", "block-133.i2c"}, 2,
         {"--lspci: expected a file name after it"}},
        {"selector 0xF3: device 17", {"--lspci", "selector-0.txt", "--ioports", "ioports-smbus.txt"}, 0,
         {"register 0x72 of 00:07.0 reads 0xF3", "register 0xE2 of 00:11.0 reads 0x6C01", "base 0x6C00",
          "cannot be told"}},
        {"selector 0xF7: device 3, bits 3-1 kept", {"--lspci", "selector-1.txt", "--ioports", "ioports-smbus.txt"}, 1,
         {"register 0xE2 of 00:03.0 reads", "base 0x6C0E", WARN}},
        // The list gives 6C00-6C0F to the SMBus controller of 00:11.0: not the
        // function these boards take their base from.
        {"selector 0xFB: device 6", {"--lspci", "selector-2.txt", "--ioports", "ioports-smbus.txt"}, 1,
         {"register 0xE2 of 00:06.0 reads", "base 0x6C00",
          "WARNING: the kernel lists 6C00-6C07 under 0000:00:11.0, another PCI function than 00:06.0, whose register "
          "gives the base"},
         {SMBUS}},
        {"selector 0xFF: device 8", {"--lspci", "selector-3.txt", "--ioports", "ioports-smbus.txt"}, 1,
         {"register 0xE2 of 00:08.0 reads", "of 00:08.0 reads 0x6C01", "under 0000:00:11.0, another PCI function than 00:08.0"}},
        {"nothing answering", {"--lspci", "nothing.txt", "--ioports", "ioports-smbus.txt"}, 3,
         {"register 0x00 of 00:03.0 reads 0xFFFFFFFF: no such function on the board", "base 0xFFFE", NOTHING, "use it: " + ALL_ONES + ".\n"},
         refusals_but(ALL_ONES)},
        {"base zero", {"--lspci", "base-zero.txt", "--block", "block-133.i2c"}, 3,
         {"Base: 0x0000", NOTHING, "Unknow", "use it: " + ZERO + ".\n"}, refusals_but(ZERO)},
        {"base at the top", {"--lspci", "base-top.txt"}, 3, {"Base: 0xFFFA", NOTHING, "use it: " + TOO_HIGH + ".\n"},
         refusals_but(TOO_HIGH)},
        {"base over the delay port", {"--lspci", "base-delay.txt"}, 3, {"Base: 0x00E4", NOTHING, "use it: " + OVER_DELAY + ".\n"},
         refusals_but(OVER_DELAY)},
        {"base over the PCI ports", {"--lspci", "base-pci.txt"}, 3,
         {"Base: 0x0CF4", NOTHING, "use it: " + OVER_PCI + ".\n"}, refusals_but(OVER_PCI)},
        {"lspci -vxxx, -v lines before the rows", {"--lspci", "vxxx.txt", "--ioports", "ioports-smbus.txt"}, 0,
         {"register 0x80 of 00:03.0 reads 0x5003", "base 0x5000", SMBUS}},
        {"domains 0001 and 10000 beside 0000", {"--lspci", "two-domains.txt", "--ioports", "ioports-smbus.txt"}, 0,
         {"PCI domain 0001 ignored", "PCI domain 10000 ignored", "reads 0x5003", "base 0x5000"}, {"0x7001"}},
        {"--help", {"--help"}, 0,
         {"usage: fsbcheck [--lspci FILE] [--block FILE | --read-block | --read-direct]", "--ioports FILE", "--version",
          "sudo ./fsbcheck --read-block\n", "sudo lspci -xxx", "sudo i2cget -y BUS 0x69 0x00 s > block.txt 2>&1",
          "sudo i2cdump -y BUS 0x69 s > block.txt 2>&1"}},
        {"-h", {"-h"}, 0, {"usage: fsbcheck"}},
        {"byte-mode dump, its messages kept", {"--lspci", "direct.txt", "--block", "byte-mode.i2c"}, 2,
         {"byte-mode.i2c:1:", "byte-mode dump", "one SMBus block read", "sudo i2cdump -y BUS 0x69 s"},
         {"more than 255"}},
        {"byte-mode dump, redirected: only its 256 bytes tell", {"--lspci", "direct.txt", "--block", "byte-mode-file.i2c"},
         2, {"byte-mode-file.i2c:2:", "all 256 registers", "sudo i2cdump -y BUS 0x69 s"}, {"more than 255"}},
        {"byte-mode dump with XX, redirected", {"--lspci", "direct.txt", "--block", "byte-mode-xx.i2c"}, 2,
         {"byte-mode-xx.i2c:4: row 20, column 1: XX is i2cdump's mark for a byte it could not read", "byte-mode dump",
          "sudo i2cdump -y BUS 0x69 s"}},
        {"word-mode dump", {"--lspci", "direct.txt", "--block", "word-mode.i2c"}, 2,
         {"word-mode.i2c:1:", "word-mode dump", "sudo i2cdump -y BUS 0x69 s"}},
        {"word-mode dump, its messages kept", {"--lspci", "direct.txt", "--block", "word-mode-line.i2c"}, 2,
         {"word-mode-line.i2c:2: this is a dump in i2cdump's word mode;", "sudo i2cdump -y BUS 0x69 s"}, {"byte"}},
        {"consecutive byte mode, its messages kept", {"--lspci", "direct.txt", "--block", "byte-consecutive.i2c"}, 2,
         {"byte-consecutive.i2c:2: this is a dump in i2cdump's byte consecutive read mode;",
          "sudo i2cdump -y BUS 0x69 s"}},
        {"XX in a middle row", {"--lspci", "direct.txt", "--block", "xx-middle.i2c"}, 2,
         {"xx-middle.i2c:3: row 10, column 5: XX is i2cdump's mark for a byte it could not read",
          "sudo i2cdump -y BUS 0x69 s"}},
        {"a byte-mode range (-r) saved without i2cdump's messages", {"--lspci", "direct.txt", "--block", "range-bytes.i2c"},
         2, {"range-bytes.i2c:2: this dump covers a range of registers (i2cdump -r 0x00-0x0a)",
             "sudo i2cdump -y BUS 0x69 s"}},
        {"a block of full rows, as a range would print it too",
         {"--lspci", "direct.txt", "--block", "block-32.i2c", "--ioports", "ioports-smbus.txt"}, 0,
         {"the block holds 32 bytes",
          "note: i2cdump's byte mode over a register range (-r 0x00-0x1f) prints a grid of full rows just like this",
          "\"CPU FSB = 133MHz\", end with exit status 2"}},
        {"a short row without its ASCII column", {"--lspci", "direct.txt", "--block", "block-no-ascii.i2c"}, 0,
         {"the block holds 9 bytes", "note: the last row has no ASCII column as i2cdump prints it"}},
        {"range dump with XX", {"--lspci", "direct.txt", "--block", "range-xx.i2c"}, 2,
         {"range-xx.i2c:2:", "range of registers (i2cdump -r)", "XX cells mark bytes", "sudo i2cdump -y BUS 0x69 s"}},
        {"domain in the device lines", {"--lspci", "domain.txt", "--ioports", "ioports-smbus.txt"}, 0, {"base 0x5000", SMBUS}},
        {"-xxxx dump, plain hex block", {"--lspci", "xxxx.txt", "--block", "block-100.hex", "--ioports", "ioports-smbus.txt"}, 0,
         {"base 0x5000", "\"CPU FSB = 100MHz\", end with exit status 1 and set MBCLK=100MHz"}},
        {"a second bus is left out", {"--lspci", "second-bus.txt", "--ioports", "ioports-smbus.txt"}, 0,
         {"register 0x00 of 00:03.0 reads 0xFFFFFFFF: no such function on the board", "base 0x6C00"}},
        {"short block", {"--lspci", "direct.txt", "--block", "block-short.i2c", "--ioports", "ioports-smbus.txt"}, 0,
         {"the block holds 5 bytes", "\"CPU FSB = Unknow !\", end with exit status 0 and set MBCLK=Unknow"}},
        {"failed read", {"--lspci", "direct.txt", "--block", "block-failed.i2c", "--ioports", "ioports-smbus.txt"}, 0,
         {"read failed", "\"CPU FSB = Unknow !\", end with exit status 0"}},
        {"ports owned by another device", {"--lspci", "selector-0.txt", "--ioports", "ioports-other.txt"}, 1,
         {"6C00-6C07 : serial", WARN + " 6C00-6C07 as an SMBus controller's: it gives them to serial."}},
        {"a port list shown only to root", {"--lspci", "direct.txt", "--ioports", "ioports-hidden.txt"}, 4,
         {"shows no addresses (Linux shows them to root only)", "sudo cat /proc/ioports > ioports.txt",
          "Verdict: cannot tell"}},
        {"lspci from standard input", {"--lspci", "-", "--ioports", "ioports-smbus.txt"}, 2, {"no device lines"}},
        {"64-byte dump", {"--lspci", "short-64.txt"}, 2,
         {"short-64.txt: the dump of 00:07.0 holds only 64 bytes", "register 0x72", "sudo lspci -xxx"}},
        {"truncated dump", {"--lspci", "truncated.txt"}, 2, {"truncated.txt:27:", "stops after 128 bytes"}},
        {"malformed row", {"--lspci", "bad-row.txt"}, 2, {"bad-row.txt:24:", "expected 16 bytes"}},
        {"no device lines", {"--lspci", "no-devices.txt"}, 2, {"no-devices.txt:1:", "expected a device line"}},
        {"unreadable file", {"--lspci", "missing.txt"}, 2, {"missing.txt: cannot read it"}},
        {"malformed block", {"--lspci", "direct.txt", "--block", "block-bad.i2c"}, 2, {"block-bad.i2c:2:", "'g0'"}},
        {"unknown option", {"--board", "direct.txt"}, 2, {"usage: fsbcheck"}},
        {"a file given twice", {"--lspci", "direct.txt", "--lspci", "selector-0.txt"}, 2,
         {"--lspci given twice: give each file once"}},
        {"a port list given twice", {"--lspci", "direct.txt", "--ioports", "ioports-smbus.txt", "--ioports=x"}, 2,
         {"--ioports given twice"}},
        {"--bus past any adapter", {"--lspci", "direct.txt", "--bus", "99999999999"}, 2,
         {"--bus '99999999999': expected the adapter's number N of i2c-N, as i2cdetect -l lists them"}},
        {"--bus past what a number holds", {"--lspci", "direct.txt", "--bus", std::string(30, '9')}, 2,
         {"--bus '999999999999999999999999999999': expected the adapter's number"}},
        {"--bus just past the kernel's numbers", {"--lspci", "direct.txt", "--bus", "1048576"}, 2,
         {"--bus '1048576': expected the adapter's number"}},
        {"--bus at the kernel's last number", {"--lspci", "selector-0.txt", "--bus", "1048575"}, 0, {"sudo i2cget -y 1048575"}},
        {"--bus not a number", {"--lspci", "direct.txt", "--bus", "-1"}, 2, {"--bus '-1': expected the adapter's number"}},
    };
    for (const Case &c : cases) {
        Result r = fsbcheck(c.args);
        // Both streams are shown, as a run that ends with the wrong status may have explained
        // itself on either.
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        // Sentences as said, whichever line the report wraps them onto.
        const std::string text = one_line(c.status == 2 ? r.err : r.out);
        // Sentence and text both go through one_line, so an entry that itself holds a line end is
        // compared in the same form as the report. The order of the entries is not checked.
        for (const auto &s : c.says)
            EXPECT_NE(text.find(one_line(s)), std::string::npos) << c.what << ": no \"" << s << "\" in\n" << text;
        for (const auto &s : c.not_says)
            EXPECT_EQ(text.find(one_line(s)), std::string::npos) << c.what << ": \"" << s << "\" should not be in\n" << text;
        if (c.status == 2) {
            // Bad input must leave standard output empty, so that a script reading it cannot take
            // a half-made report for an answer.
            EXPECT_EQ(r.out, "") << c.what << ": bad input printed as a result";
        }
    }
}

// The Changes' word on the statuses is the runs': the status they give
// "cannot tell" is the one a board that needs more evidence ends with.
TEST(Fsbcheck, TheChangesNameTheStatusesTheRunsGive)
{
    const std::string readme = board::source_file("README.md");
    // When the heading is gone, find gives npos, and substr from there would throw. Taking the
    // smaller of it and the size gives an empty text instead, and the ASSERT below then says what
    // is amiss.
    const std::string changes = readme.substr(std::min(readme.find("\n## Changes"), readme.size()));
    // Line ends become spaces, so a phrase wrapped in the README still matches; the pattern's " +"
    // allows for the indent of a continued line.
    std::string flat;
    for (char c : changes)
        flat += c == '\n' ? ' ' : c;
    const auto said = pattern::search(flat, R"(the new status ([0-9]), +"cannot tell")");
    // An ASSERT, not an EXPECT: the last line of the test reads the match, and there would be none
    // to read.
    ASSERT_TRUE(said) << "the Changes no longer name the status of \"cannot tell\"";
    const Result r = fsbcheck({"--lspci", "direct.txt", "--ioports", "ioports-hidden.txt"});
    // Checks first that the fixture still ends in this verdict; otherwise the status compared
    // below would be that of another outcome.
    EXPECT_NE(r.out.find("Verdict: cannot tell"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, std::stoi((*said)[1])) << "the Changes say \"cannot tell\" is status " << (*said)[1];
}

// Standard output is compared whole, not searched: one line with the name, the version and a line
// end, and nothing on standard error.
TEST(Fsbcheck, VersionIsTheReleases)
{
    Result r = fsbcheck({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "fsbcheck " + board::version() + "\n");
    EXPECT_EQ(r.err, "");
}

// Each "N when ...", "N (verdict) it ..." or table row "| N | verdict |
// ... |" of a text about fsbcheck's exit status, by the outcome it names:
// the status and the verdict's word ("" where it names none).
std::map<std::string, std::pair<int, std::string>> promised_statuses(std::string text)
{
    // The text as one long line, a space for each line end, so that a sentence wrapped over two
    // lines can be matched.
    std::string flat;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) {
        // A table row is recast into the prose form: "| 4 | cannot tell | the list ... |" becomes
        // "4 (cannot tell) the list ...". Rows of another shape, such as a table's heading, pass
        // through unchanged.
        const auto m = pattern::whole(row, R"(\| ([0-4]) \| ([a-z ]+) \| (.*) \|)");
        flat += (m ? (*m)[1] + " (" + (*m)[2] + ") " + (*m)[3] : row) + " ";
    }
    // The names must be the keys of `runs` in the test below. Order matters: the first phrase
    // found in a status's stretch of text, for an outcome not yet taken, decides. A stretch on
    // status 1 that mentions an SMBus driver too still falls to "other" if the stretch on status 0
    // came first and took "smbus".
    const std::vector<std::pair<std::string, std::string>> outcomes = {
        {"smbus", "SMBus driver"}, {"other", "something else"}, {"bad", "could not be"},
        {"nothing", "no controller port"}, {"cannot", "missing"}};
    std::map<std::string, std::pair<int, std::string>> out;
    // `at` and `word` run in parallel: entry i of both comes from the same match.
    std::vector<std::pair<int, size_t>> at;
    std::vector<std::string> word;
    // A digit counts as a status only if "when", "the" or "it" follows it, directly or after a
    // word in parentheses; other numbers in the prose are passed over. Without the parentheses the
    // second group is empty, and so is the word.
    for (const pattern::Match &m : pattern::all(flat, R"(\b([0-4])(?: \(([a-z ]+)\))? (?:when |the |it ))")) {
        at.push_back({std::stoi(m[1]), m.position});
        word.push_back(m[2]);
    }
    for (size_t i = 0; i < at.size(); i++) {
        // What is said of a status runs from its digit to the next status, or to the end of the
        // text for the last. With matches at 10 and 60 in 100 characters, the stretches are 10-59
        // and 60-99.
        std::string said = flat.substr(at[i].second, (i + 1 < at.size() ? at[i + 1].second : flat.size()) - at[i].second);
        for (const auto &[name, phrase] : outcomes)
            if (said.find(phrase) != std::string::npos && !out.count(name)) {
                out[name] = {at[i].first, word[i]};
                // One stretch names at most one outcome. A stretch with none of the phrases adds
                // nothing, and the caller sees the gap in the map's size.
                break;
            }
    }
    return out;
}

// What --help, the README and the man page promise of each exit status, and the verdict
// it names, is what fsbcheck does: each is read for its statuses, and each
// status run on a fixture.
TEST(Fsbcheck, TheStatusesTheTextsPromiseAreTheRuns)
{
    // One run for each outcome that promised_statuses can name, under the same keys; the test
    // compares the two sizes, so a new outcome needs an entry in both places.
    const std::map<std::string, std::vector<std::string>> runs = {
        {"smbus", {"--lspci", "direct.txt", "--ioports", "ioports-smbus.txt"}},
        {"other", {"--lspci", "selector-0.txt", "--ioports", "ioports-other.txt"}},
        {"bad", {"--lspci", "bad-row.txt"}},
        {"nothing", {"--lspci", "nothing.txt"}},
        {"cannot", {"--lspci", "direct.txt", "--ioports", "ioports-hidden.txt"}},
    };
    std::vector<std::pair<std::string, std::string>> texts;
    const std::string help = fsbcheck({"--help"}).out;
    // From the heading on, so that digits in the option descriptions are not taken for statuses.
    // Without the heading, substr throws and the test fails there.
    texts.push_back({"--help", help.substr(help.find("Exit status:"))});
    const std::string readme = board::source_file("README.md");
    // The step at the loop's end moves past the occurrence just read; without it find would return
    // the same one for ever.
    for (size_t at = 0; (at = readme.find("Its exit status:", at)) != std::string::npos; at++)
    {
        // The prose to its paragraph's end; a table, to the table's.
        const size_t table = readme.find("\n\n|", at) == readme.find("\n\n", at) ? readme.find("\n\n", at) + 2 : at;
        // When a table follows the paragraph, `table` lies just past the blank line between them,
        // so the search finds the blank line after the table and the text holds both. If no blank
        // line follows, the count is larger than what is left and substr stops at the file's end.
        texts.push_back({"README.md", readme.substr(at, readme.find("\n\n", table) - at)});
    }
    // The man page's EXIT STATUS, its rows ".TP", ".B N", "word: ..." read
    // as "N (word) ...".
    const std::string man = board::source_file("docs/fsbcheck.1");
    const size_t section = man.find("\n.SH EXIT STATUS\n");
    // A man page without the section adds no text, and the count of three below reports it.
    if (section != std::string::npos) {
        // The search starts one past the section's own heading, which would otherwise be found
        // again and leave nothing between the two.
        const std::string rows = man.substr(section, man.find("\n.SH ", section + 1) - section);
        std::string flat;
        for (size_t at = 0; (at = rows.find("\n.TP\n.B ", at)) != std::string::npos;) {
            // 8 is the length of "\n.TP\n.B ", so `at` now stands on the status digit, and the
            // loop's next search starts behind this row's marker.
            at += 8;
            const size_t end = std::min(rows.find("\n.TP\n", at), rows.size());
            std::string row = rows.substr(at, end - at); // "0\nsafe: the probe ..."
            const size_t colon = row.find(": ");
            // "0\nsafe: the probe" has its colon at 6, so the word is the 4 characters from 2 on
            // and the row becomes "0 (safe) the probe". The size is tested before row[1] is read.
            // This must come before the line ends are turned into spaces below, as it knows the
            // row by its line end.
            if (row.size() > 2 && row[1] == '\n' && colon != std::string::npos)
                row = row.substr(0, 1) + " (" + row.substr(2, colon - 2) + ") " + row.substr(colon + 2);
            // roff writes a hyphen as "\-"; dropping the backslash leaves the text as a reader
            // sees it. Each pass shortens the row, so the loop ends.
            for (size_t b; (b = row.find("\\-")) != std::string::npos;)
                row.erase(b, 1);
            for (char &c : row)
                c = c == '\n' ? ' ' : c;
            flat += row + "\n";
        }
        texts.push_back({"fsbcheck.1", flat});
    }
    // One text from each of the three sources. A second "Its exit status:" in the README fails
    // here as well as a missing one.
    ASSERT_EQ(texts.size(), 3u) << "--help, the README and the man page each tell fsbcheck's statuses once";
    for (const auto &[where, text] : texts) {
        const auto promised = promised_statuses(text);
        // An EXPECT, so that the outcomes the text does name are still compared with their runs
        // below.
        EXPECT_EQ(promised.size(), runs.size()) << where << " does not name a status for each outcome:\n" << text;
        for (const auto &[name, args] : runs) {
            // The gap is already reported by the size check above, and promised.at would throw on
            // it.
            if (!promised.count(name))
                continue;
            const auto &[status, word] = promised.at(name);
            Result r = fsbcheck(args);
            EXPECT_EQ(status, r.status) << where << " promises status " << status << " for the \"" << name
                                        << "\" outcome:\n" << text;
            // The JSON's verdict is held to the text's by the JSON test.
            if (!word.empty() && status != 2) {
                // The line end before "Verdict" ties the match to the start of a line, and the
                // colon ends the word, so a longer verdict that merely begins with it does not
                // pass. Status 2 is left out because bad input prints no report.
                EXPECT_NE(r.out.find("\nVerdict: " + word + ":"), std::string::npos)
                    << where << ": the report's last line does not say \"" << word << "\":\n" << r.out;
            }
        }
    }
}

// The board's configuration space as lspci -xxx prints it.
std::string lspci_xxx(const sim::Machine &m)
{
    std::string text;
    char buf[80];
    for (int dev = 0; dev < 32; dev++) {
        // Function 0 of bus 0 alone is written out. A device that is not there gives null and no
        // lines at all, which is how fsbcheck comes to see an absent function.
        const std::vector<uint8_t> *f = m.pci.function(uint8_t(dev), 0);
        if (!f)
            continue;
        // Configuration space is little-endian, so the high byte of an ID is the later one:
        // 0x06001234 at register 0 is stored as 34 12 00 06 and printed as 1234:0600. The line is
        // 54 characters long, well within `buf`.
        snprintf(buf, sizeof buf, "00:%02x.0 Non-VGA unclassified device: Device %02x%02x:%02x%02x\n", dev, (*f)[1],
                 (*f)[0], (*f)[3], (*f)[2]);
        text += buf;
        // All 256 bytes are needed, not just the standard header's 64: the base is read from
        // register 0x80 or 0xE2, the latter being column 2 of row e0.
        for (int row = 0; row < 256; row += 16) {
            snprintf(buf, sizeof buf, "%02x:", row);
            text += buf;
            for (int i = 0; i < 16; i++) {
                snprintf(buf, sizeof buf, " %02x", (*f)[row + i]);
                text += buf;
            }
            text += "\n";
        }
        // A blank line closes the device, as lspci prints it.
        text += "\n";
    }
    return text;
}

// The same board is answered twice, by fsbcheck from a dump and by the probe's own code on the
// simulated machine, and both answers are held to one expected base. A change to the base's rules
// on one side alone fails here.
TEST(Fsbcheck, PredictsWhatTheProbeDoesOnTheHostTestsBoards)
{
    struct Board {
        const char *what;
        // Called on two machines for each board, so it must set up the board from its argument
        // alone; as a plain function pointer it takes only lambdas without captures.
        void (*lay)(sim::Machine &);
        uint16_t base; // what the host tests expect the probe to take
        // Whether the probe would drive the base. It picks the status expected: CANNOT_TELL if so,
        // TOUCHES_NOTHING for a refused base.
        bool used;
    };
    // The bases sit at the edges of the rules. 0x0D00 is the first port past 0CFF and is used.
    // 0xFFFF on the direct layout becomes 0xFFF0, whose registers end at FFF7 and so fit; it is
    // refused for its all-ones origin, not for its height.
    const Board boards[] = {
        {"direct layout, bits 3-0 set", [](sim::Machine &m) { board::direct_base(m, 0xE80F); }, 0xE800, true},
        {"selector 0xF7", [](sim::Machine &m) { board::selected_base(m, 0xF7, 3, 0x6C0F); }, 0x6C0E, true},
        {"selector 0x08: device 6", [](sim::Machine &m) { board::selected_base(m, 0x08, 6, 0x0D00); }, 0x0D00, true},
        {"over the delay port", [](sim::Machine &m) { board::selected_base(m, 0x00, 17, 0x00E4); }, 0x00E4, false},
        {"nothing answering", [](sim::Machine &) {}, 0xFFFE, false},
        {"device 3 all ones", [](sim::Machine &m) { board::direct_base(m, 0xFFFF); }, 0xFFF0, false},
    };
    for (const Board &b : boards) {
        sim::Machine m = board::machine();
        // It also gives the dump a device line whatever the board lays out; a text without one is
        // bad input to fsbcheck, not a board where nothing answers.
        m.pci.set32(0, 0, 0x00, 0x06001234); // the host bridge every lspci shows
        b.lay(m);
        // "-" takes the dump from the second argument as standard input. The port list without
        // addresses can neither bear out nor contradict a base, so a usable one ends in
        // CANNOT_TELL whatever its ports are.
        Result r = fsbcheck({"--lspci", "-", "--ioports", "ioports-hidden.txt"}, lspci_xxx(m));
        char base[32];
        snprintf(base, sizeof base, "Base: 0x%04X", b.base);
        EXPECT_NE(r.out.find(base), std::string::npos) << b.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.status, b.used ? check::CANNOT_TELL : check::TOUCHES_NOTHING) << b.what << "\n" << r.out;

        // And the probe itself, on the very board.
        sim::Machine probe = board::machine();
        b.lay(probe);
        sim::run_program(probe);
        // The probe copies word_data to SMBus_Port as the base it found, before that base is
        // judged; a refused base such as 0xFFFE can therefore be compared here like a used one.
        EXPECT_EQ(sim::program_view().word_data, b.base) << b.what;
    }
}

} // namespace

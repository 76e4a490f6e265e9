// fsbcheck meets what strangers send: the block as the tools print it,
// byte for byte, and files that no tool prints at all. No input may crash
// it or flood the screen: every run ends with a status of 0 to 3, and a
// refusal is one short line naming the file and the line.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/check/run.h"

using namespace checkrun;

namespace {

// ---- the tools' printing rules ----------------------------------------------

// i2cdump's ASCII column: '.' for 00 and FF, '?' outside 0x20-0x7E, X for
// a byte it could not read (-1).
char ascii(int b)
{
    return b < 0 ? 'X' : b == 0x00 || b == 0xFF ? '.' : b < 0x20 || b > 0x7E ? '?' : char(b);
}

const std::string HEADER = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";

// i2cdump of i2c-tools 4.3 and before in block mode (s): each row's cells
// past the block blank, three blanks, and the ASCII column up to the
// block's end.
std::string i2cdump_block(const std::vector<uint8_t> &block)
{
    std::string out = HEADER;
    char buf[8];
    for (size_t row = 0; row < block.size(); row += 16) {
        snprintf(buf, sizeof buf, "%02x: ", unsigned(row));
        out += buf;
        for (size_t j = 0; j < 16; j++) {
            if (row + j < block.size())
                snprintf(buf, sizeof buf, "%02x ", block[row + j]);
            else
                snprintf(buf, sizeof buf, "   ");
            out += buf;
        }
        out += "   ";
        for (size_t j = 0; j < 16 && row + j < block.size(); j++)
            out += ascii(block[row + j]);
        out += "\n";
    }
    return out;
}

// i2cdump in byte mode over registers first..last: the rows that hold
// them, a register outside the range a blank cell and a blank in the
// ASCII column; -1 is a byte it could not read.
std::string i2cdump_bytes(const std::vector<int> &regs, unsigned first, unsigned last)
{
    std::string out = HEADER;
    char buf[8];
    for (unsigned row = first / 16 * 16; row <= last; row += 16) {
        snprintf(buf, sizeof buf, "%02x: ", row);
        out += buf;
        for (unsigned j = 0; j < 16; j++) {
            unsigned r = row + j;
            if (r < first || r > last)
                out += "   ";
            else if (regs[r] < 0)
                out += "XX ";
            else
                snprintf(buf, sizeof buf, "%02x ", unsigned(regs[r]) & 0xFF), out += buf;
        }
        out += "   ";
        for (unsigned j = 0; j < 16; j++)
            out += row + j < first || row + j > last ? ' ' : ascii(regs[row + j]);
        out += "\n";
    }
    return out;
}

// i2cget's SMBus block mode (s): the bytes on one line.
std::string i2cget_block(const std::vector<uint8_t> &block)
{
    std::string out;
    char buf[8];
    for (size_t i = 0; i < block.size(); i++)
        snprintf(buf, sizeof buf, "0x%02x%c", block[i], i + 1 < block.size() ? ' ' : '\n'), out += buf;
    return out;
}


// The cells of a dump's rows, as a reader sees them: -1 for XX, -2 blank.
std::vector<int> cells_of(const std::string &dump)
{
    std::vector<int> regs(256, -2);
    std::istringstream in(dump);
    for (std::string l; std::getline(in, l);) {
        if (l.size() < 4 || l[2] != ':' || !isxdigit(uint8_t(l[0])))
            continue;
        unsigned row = unsigned(std::stoul(l.substr(0, 2), nullptr, 16));
        for (unsigned j = 0; j < 16 && 4 + 3 * j + 2 <= l.size(); j++) {
            std::string t = l.substr(4 + 3 * j, 2);
            regs[row + j] = t == "XX" ? -1 : t == "  " ? -2 : int(std::stoul(t, nullptr, 16));
        }
    }
    return regs;
}

// Every fixture in i2cdump's grid is printed as i2cdump prints it: redone
// from its own cells by the tool's rules, it is the same to the byte.
TEST(FsbcheckInput, FixturesPrintAsTheToolsPrint)
{
    struct Fixture {
        const char *name;
        bool block_mode;
        unsigned first = 0, last = 0xFF;
    };
    for (const Fixture &f : std::vector<Fixture>{{"block-133.i2c", true},
                                                 {"block-short.i2c", true},
                                                 {"block-32.i2c", true},
                                                 {"xx-middle.i2c", false, 0x00, 0x2F},
                                                 {"byte-mode-file.i2c", false},
                                                 {"byte-mode-xx.i2c", false},
                                                 {"range-bytes.i2c", false, 0x00, 0x0A},
                                                 {"range-xx.i2c", false, 0x04, 0x17},
                                                 {"range-late.i2c", false, 0x20, 0x2F},
                                                 {"range-xx-early.i2c", false, 0x00, 0x15}}) {
        const std::string text = fixture(f.name);
        const std::string grid = text.substr(text.find(HEADER));
        std::vector<int> regs = cells_of(grid);
        std::string want;
        if (f.block_mode) {
            std::vector<uint8_t> block;
            for (int r : regs)
                if (r >= 0)
                    block.push_back(uint8_t(r));
            want = i2cdump_block(block);
        } else
            want = i2cdump_bytes(regs, f.first, f.last);
        EXPECT_EQ(grid, want) << f.name << " is not printed as i2cdump prints it";
    }
    const std::string i2cget = fixture("block-133.i2cget");
    EXPECT_EQ(i2cget, i2cget_block({0x65, 0xd3, 0xff, 0xff, 0x00, 0x0f, 0x01, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x06}));
}

// A block of any length as the tools print it is that block, with no
// doubt; only a grid of full rows is one that a range would print too.
TEST(FsbcheckInput, EveryBlockAsTheToolsPrintItIsTakenWhole)
{
    for (size_t n = 1; n <= 40; n++) {
        std::vector<uint8_t> block(n);
        for (size_t i = 0; i < n; i++)
            block[i] = uint8_t(0x37 * i + 0xD3); // 0xD3 first: a '?' in the ASCII column
        block[6 % n] = 0x01;
        struct Form {
            const char *tool;
            std::string text;
        };
        // On the second layout's board: a block of one byte is no block on
        // the first's, whose controller's driver reports no count.
        for (const Form &form : {Form{"i2cdump", i2cdump_block(block)}, Form{"i2cget", i2cget_block(block)}}) {
            Result r = fsbcheck({"--lspci", "selector-0.txt", "--block", saved(form.text)});
            const std::string what = std::string(form.tool) + ", " + std::to_string(n) + " bytes";
            // One byte on i2cget's line is what its byte mode prints.
            if (n == 1 && form.tool[3] == 'g') {
                EXPECT_EQ(r.status, 2) << what << "\n" << r.out;
                EXPECT_NE(r.err.find("i2cget's byte mode"), std::string::npos) << what << "\n" << r.err;
                continue;
            }
            EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
            EXPECT_NE(r.out.find("  the block holds " + std::to_string(n) + " bytes\n"), std::string::npos)
                << what << "\n" << r.out;
            // Noted: a grid of full rows, and a first byte that counts
            // the bytes after it.
            const bool grid = form.tool[3] == 'd' && n % 16 == 0;
            EXPECT_EQ(r.out.find("note:") != std::string::npos, grid || block[0] == n - 1) << what << "\n" << r.out;
            const char *line = n > 6 ? "\"CPU FSB = 133MHz\"" : "\"CPU FSB = Unknow !\"";
            EXPECT_NE(r.out.find("FSBPROBE would print " + std::string(line)), std::string::npos) << what;
        }
    }
}

// A range of registers in byte mode is told as one wherever it starts and
// wherever its XX cells stand, with the command to run instead.
TEST(FsbcheckInput, ByteModeRangesAreToldAsRanges)
{
    std::vector<int> regs(256);
    for (int i = 0; i < 256; i++)
        regs[size_t(i)] = (i * 29 + 7) & 0xFF;
    std::vector<int> xx_first = regs;
    xx_first[1] = -1; // in row 00, not the last row
    struct Case {
        const char *what;
        std::string text;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a range inside row 00", i2cdump_bytes(regs, 0x00, 0x0A), "covers a range of registers (i2cdump -r 0x00-0x0a)"},
        {"a range from row 10", i2cdump_bytes(regs, 0x10, 0x1F), "covers a range of registers (i2cdump -r), not a block"},
        {"a range from row 20, to its end", i2cdump_bytes(regs, 0x20, 0x35),
         "covers a range of registers (i2cdump -r), not a block"},
        {"a range from inside row 00", i2cdump_bytes(regs, 0x03, 0x12), "covers a range of registers (i2cdump -r)"},
        {"XX in a range's first row", i2cdump_bytes(xx_first, 0x00, 0x1A), "XX is i2cdump's mark"},
        {"XX in a range from inside row 00", i2cdump_bytes(xx_first, 0x01, 0x1A), "XX cells mark bytes"},
    };
    for (const Case &c : cases) {
        Result r = fsbcheck({"--lspci", "direct.txt", "--block", saved(c.text)});
        EXPECT_EQ(r.status, 2) << c.what << "\n" << r.out;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": no \"" << c.says << "\" in\n" << r.err;
        EXPECT_NE(r.err.find("sudo ./fsbcheck --read-block"), std::string::npos) << c.what << "\n" << r.err;
    }
}

// ---- files no tool prints ---------------------------------------------------

// UTF-16 as a Windows editor saves it (little-endian), or big-endian.
std::string utf16(const std::string &ascii, bool bom, bool big_endian = false)
{
    std::string out = !bom ? "" : big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        if (big_endian)
            out += '\0';
        out += c;
        if (!big_endian)
            out += '\0';
    }
    return out;
}

// Line ends as a Windows editor or a mail client writes them.
std::string crlf(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// N owners of the controller's ports, all at one depth.
// A port list that gives the eight ports to `n` owners side by side (at
// most eight: one port each, the last to the end), as the kernel lists
// them; with `nested`, each with a driver of its own nested in it.
std::string owners(int n, bool nested = false)
{
    std::string out = "0d00-ffff : PCI Bus 0000:00\n";
    char line[64];
    for (int i = 0; i < n; i++) {
        snprintf(line, sizeof line, "  %04x-%04x : owner%d\n", 0x5000 + i, i + 1 == n ? 0x5007 : 0x5000 + i, i);
        out += line;
        if (nested) {
            snprintf(line, sizeof line, "    %04x-%04x : driver%d\n", 0x5000 + i, i + 1 == n ? 0x5007 : 0x5000 + i, i);
            out += line;
        }
    }
    return out;
}

// `n` functions that read all ones, in lspci's order from function
// `first` of `bus` on.
std::string device_lines(size_t n, unsigned bus, size_t first = 0)
{
    std::string out;
    char buf[64];
    for (size_t i = first; i < first + n; i++) {
        snprintf(buf, sizeof buf, "%02zx:%02zx.%zu Device\n00:", bus + i / 256, i / 8 % 32, i % 8);
        out += buf;
        for (int j = 0; j < 16; j++)
            out += " ff";
        out += "\n";
        for (int row = 1; row < 16; row++) {
            snprintf(buf, sizeof buf, "%x0:", row);
            out += buf;
            for (int j = 0; j < 16; j++)
                out += " 00";
            out += "\n";
        }
        out += "\n";
    }
    return out;
}

std::string deep_ports(int levels)
{
    std::string out;
    for (int d = 0; d < levels; d++)
        out += std::string(2 * size_t(d), ' ') + "5000-5007 : level" + std::to_string(d) + "\n";
    return out;
}

TEST(FsbcheckInput, HostileFilesEndInOneShortLine)
{
    const std::string direct = fixture("direct.txt");
    const std::string MB_HEX = "00: " + std::string(1 << 20, 'a');
    struct Case {
        const char *what;
        const char *option; // the file it is given as
        std::string text;
        int status;
        std::string says; // in the complaint, or in the report
    };
    const std::vector<Case> cases = {
        {"a binary file", "--lspci", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), 2,
         "this is no text dump (a binary file?)"},
        {"a NUL inside a dump", "--block", std::string("00: 65 d3\0 ff\n", 13), 2, ":1: column 10 holds the byte '\\x00'"},
        {"UTF-16 with its byte-order mark", "--lspci", utf16(direct, true), 2, "this is UTF-16 text"},
        {"UTF-16 without it", "--block", utf16(fixture("block-133.i2c"), false), 2, "this is UTF-16 text"},
        {"UTF-8 with a byte-order mark", "--block", "\xEF\xBB\xBF" + fixture("block-133.i2c"), 0, "holds 17 bytes"},
        {"UTF-16 big-endian without it", "--lspci", utf16(direct, false, true), 2, "this is UTF-16 text"},
        {"UTF-16 big-endian with it", "--block", utf16(fixture("block-133.i2cget"), true, true), 2, "this is UTF-16 text"},
        // Text that real tools and editors write, taken.
        {"an lspci dump with a UTF-8 byte-order mark", "--lspci", "\xEF\xBB\xBF" + direct, 0,
         "register 0x80 of 00:03.0 reads 0x5003"},
        {"an lspci dump with CR LF line ends", "--lspci", crlf(direct), 0, "register 0x80 of 00:03.0 reads 0x5003"},
        {"a block with CR LF line ends", "--block", crlf(fixture("block-133.i2c")), 0, "holds 17 bytes"},
        {"a port list with CR LF line ends", "--ioports", crlf(fixture("ioports-smbus.txt")), 0,
         "the kernel lists these ports as an SMBus controller's"},
        {"plain hex in capitals", "--block", "65 D3 FF FF 00 0F 01 0F 00\n", 0, "\"CPU FSB = 133MHz\""},
        {"hex bytes after 0X", "--block", "0X65 0XD3 0XFF 0XFF 0X00 0X0F 0X01\n", 0, "\"CPU FSB = 133MHz\""},
        {"bytes separated by commas", "--block", "0x65, 0xd3, 0xff, 0xff, 0x00, 0x0f, 0x01, 0x0f\n", 0,
         "the block holds 8 bytes"},
        // What the report and the complaints count.
        {"a quote of escapes, cut at 40 characters as shown", "--block", "zz" + std::string(50, '\x7F') + "\n", 2,
         "found 'zz\\x7F\\x7F\\x7F\\x7F\\x7F\\x7F\\x7F\\x7F\\x7F...'\n"},
        {"four owners, named all", "--ioports", owners(4), 1,
         "it gives them to owner0 and to owner1 and to owner2 and to owner3.\n"},
        {"five owners, one of them counted", "--ioports", owners(5), 1,
         "it gives them to owner0 and to owner1 and to owner2 and to owner3 and to 1 more.\n"},
        {"seventeen entries over the ports: twelve shown", "--ioports", owners(8, true), 1,
         "    5005 : owner5\n  ... and 5 more entries over them\n"},
        {"several functions in another domain, named once", "--lspci", direct + "\n" + [] {
             std::string d = device_lines(3, 0), out; // 00:00.0 to 00:00.2, moved to domain 0001
             for (size_t at = 0, nl; (nl = d.find('\n', at)) != std::string::npos; at = nl + 1)
                 out += (d.find(" Device", at) < nl ? "0001:" : "") + d.substr(at, nl + 1 - at);
             return out;
         }(),
         0, "\n\nPCI domain 0001 ignored: the probe reaches only domain 0000, through ports 0CF8 and 0CFC.\n\nDiscovery,"},
        {"a megabyte lspci row", "--lspci", "00:03.0 SMBus\n" + MB_HEX + "\n", 2, ":2: row 00: expected 16 bytes"},
        {"a 20,000-character hex row", "--lspci", "00:03.0 SMBus\n00:" + std::string(20000, ' ') + "ab\n", 2,
         ":2: row 00: expected 16 bytes"},
        {"a megabyte block row", "--block", "00: " + std::string(1 << 20, 'f') + "\n", 2,
         ":1: row 00, column 0: expected a byte of two hex digits and a blank, found 'fff'"},
        {"a megabyte line of hex bytes", "--block", std::string(1 << 20, '1'), 2, "expected hex bytes"},
        {"a megabyte of blank-separated bytes", "--block", [] {
             std::string s;
             for (int i = 0; i < 300000; i++)
                 s += "0x5a ";
             return s;
         }(),
         2, ":1: more than 255 bytes"},
        {"a megabyte device name", "--lspci", "00:03.0 " + std::string(1 << 20, 'n') + "\n", 2,
         "has no hex dump below it"},
        {"a megabyte domain", "--lspci", std::string(1 << 20, 'f') + ":00:03.0 x\n", 2, "has more than 8 digits"},
        {"a 100,000-character port owner", "--ioports",
         "0d00-ffff : PCI Bus 0000:00\n  5000-5007 : " + std::string(100000, 's') + "\n", 1,
         "5000-5007 : ssssssssssssssssssssssssssssssssssssssss...\n"},
        {"a port owner of bytes from 80h up, each shown as four", "--ioports",
         "0d00-ffff : PCI Bus 0000:00\n  5000-5007 : " + std::string(200, '\xFF') + "\n", 1,
         "5000-5007 : \\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF...\n"},
        {"a 100,000-character port line", "--ioports", std::string(100000, '0') + "-1 : x\n", 2,
         "expected a line such as"},
        {"no newline at the end", "--block", "0x65 0xd3 0xff 0xff 0x00 0x0f 0x01", 0, "holds 7 bytes"},
        {"an empty block file", "--block", "", 2, "the read's error went to the terminal"},
        {"a port tree 16 levels deep", "--ioports", deep_ports(17), 1, "level16"},
        {"a port tree 17 levels deep", "--ioports", deep_ports(18), 2, ":18: nested 17 levels deep"},
        {"ten thousand devices off bus 0", "--lspci", direct + device_lines(10000, 1), 0, "base 0x5000"},
        {"every function of bus 0, none answering", "--lspci", device_lines(256, 0), 4,
         "lists 00:03.0, which the probe's discovery reads, but its configuration space read all ones"},
        {"a function dumped twice", "--lspci", direct + device_lines(30, 0, 7 * 8), 2, "a second dump of 00:07.0"},
        {"a function out of lspci's order", "--lspci", direct + device_lines(1, 0, 5 * 8), 2,
         "device '00:05.0' stands after '00:07.0', out of the order lspci lists in"},
        {"thousands of owners of the ports", "--ioports", [] {
             std::string s;
             for (int i = 0; i < 5000; i++)
                 s += "5000-5007 : owner" + std::to_string(i) + "\n";
             return s;
         }(),
         2, "'5000-5007 : owner1' (line 2) overlaps '5000-5007 : owner0' (line 1) at the same depth"},
        {"the tool's other complaints", "--block", "Error: Could not set address to 0x69: Device or resource busy\n", 2,
         ":1: this is the tool's complaint, not a block: 'Error: Could not set address to 0x69: De...'"},
        {"i2cdump 4.4's refusal", "--block", "SMBus block mode is no longer supported, please use i2cget instead\n", 2,
         "i2cdump of i2c-tools 4.4 or later"},
        {"i2cget's failure", "--block", "Error: Read failed\n", 0, "the block file says the read failed"},
        {"i2cget in byte mode, its words kept", "--block",
         "I will read from device file /dev/i2c-0, chip address 0x69, data address\n0x00, using read byte data.\n"
         "0x65\n",
         2, ":2: this is i2cget in another mode than SMBus block ('read byte data.')"},
        {"i2cget in block mode, its words kept", "--block",
         "WARNING! This program can confuse your I2C bus, cause data loss and worse!\n"
         "I will read from device file /dev/i2c-0, chip address 0x69, data address\n"
         "0x00, using read SMBus block data.\nContinue? [Y/n] y\n" + fixture("block-133.i2cget"),
         0, "holds 17 bytes"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--lspci", "direct.txt", c.option, saved(c.text)};
        if (std::string(c.option) == "--lspci")
            args.erase(args.begin(), args.begin() + 2);
        Result r = fsbcheck(args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out.substr(0, 2000) << r.err.substr(0, 2000);
        EXPECT_EQ(json_disagrees(args, r), "") << c.what;
        const std::string &text = r.status == 2 ? r.err : r.out;
        EXPECT_NE(one_line(text).find(one_line(c.says)), std::string::npos)
            << c.what << ": no \"" << c.says << "\" in\n" << text.substr(0, 2000);
        if (r.status == 2) {
            EXPECT_EQ(r.out, "") << c.what;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": not one line";
            EXPECT_LE(r.err.size(), 600u) << c.what << ": the complaint floods the screen";
        } else {
            EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 64) << c.what << ": the report floods the screen";
            size_t longest = 0;
            std::istringstream in(r.out);
            for (std::string l; std::getline(in, l);)
                longest = std::max(longest, l.size());
            EXPECT_LE(longest, 160u) << c.what << ": a line of the report runs on";
        }
    }
}

} // namespace

namespace {

// What people paste: a terminal's copy with the prompt, sudo's password
// line and the next prompt; a web page's no-break spaces; an editor's tabs.
// Each kind of copy, of each kind of file, gives the verdict the file
// itself gives, and says what was left out.
TEST(FsbcheckInput, CopiesAsPeoplePasteThemAreReadAsTheToolsPrinted)
{
    const std::string lspci = fixture("direct.txt"), block = fixture("block-133.i2c"),
                      ports = fixture("ioports-smbus.txt");
    auto terminal = [](const std::string &command, const std::string &text) {
        return "alice@box:~$ sudo " + command + "\n[sudo] password for alice: \n" + text + "alice@box:~$ \n";
    };
    auto nbsp = [](std::string text) {
        std::string out;
        for (char c : text)
            out += c == ' ' ? std::string("\xC2\xA0") : std::string(1, c);
        return out;
    };
    // Runs of blanks that reach a tab stop as a tab, as unexpand -a makes
    // them, with tab stops every `width` columns.
    auto tabs = [](const std::string &text, size_t width = 8) {
        std::string out, line;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            std::string t;
            for (size_t at = 0; at < l.size(); at += width) {
                std::string cell = l.substr(at, width);
                const size_t kept = cell.find_last_not_of(' ');
                t += cell.size() == width && kept != width - 1 ? cell.substr(0, kept + 1) + "\t" : cell;
            }
            out += t + "\n";
        }
        return out;
    };
    struct Case {
        const char *what;
        std::string lspci, block, ports;
        std::string says; // beside the verdict's word
    };
    const std::vector<Case> cases = {
        {"the dump from a terminal", terminal("lspci -xxx", lspci), block, ports,
         "left out of the terminal's copy: the prompt on line 1 and its command 'lspci -xxx', sudo's password line 2 "
         "and all from the next prompt (line"},
        {"the port list from a terminal", lspci, block, terminal("cat /proc/ioports", ports),
         "left out of the terminal's copy: the prompt on line 1 and its command 'cat /proc/ioports'"},
        {"the block from a terminal", lspci, terminal("i2cdump -y 0 0x69 s", block), ports,
         "sudo's password line 2, left out"},
        {"the dump from a web page", nbsp(lspci), block, ports, "whole"},
        {"the port list from a web page", lspci, block, nbsp(ports), "gives 5000-5007 to an SMBus driver alone"},
        {"the block from a web page", lspci, nbsp(block), ports, "17 bytes"},
        {"the dump through an editor's tabs", tabs(lspci), block, ports, "whole"},
        {"the port list through an editor's tabs", lspci, block, tabs(ports), "to an SMBus driver alone"},
        {"the block through an editor's tabs", lspci, tabs(block), ports, "17 bytes"},
        // An editor whose tabs are 4 or 2 columns wide: the port list's
        // nesting is read at the width that keeps the kernel's tree.
        {"the port list through 4-column tabs", lspci, block, tabs(ports, 4),
         "to an SMBus driver alone; its tabs read as 4 columns wide, an editor's"},
        {"the port list through 2-column tabs", lspci, block, tabs(ports, 2),
         "to an SMBus driver alone; its tabs read as 2 columns wide, an editor's"},
        {"the block through 4-column tabs", lspci, tabs(block, 4), ports, "i2cdump's SMBus block mode; its tabs read as 4 columns wide, an editor's"},
        // A prompt of a folder alone ("~$"), and hex typed by hand with a
        // capital second digit: still a block, taken whole.
        {"the block under a bare ~$ prompt", lspci, "~$ i2cdump -y 0 0x69 s\n" + block + "~$ \n", ports,
         "the command at the prompt on line 1: 'i2cdump -y 0 0x69 s'"},
        {"hex typed by hand in capitals over two lines", lspci,
         "0x65 0xD3 0xFF 0xFF 0x00 0x0F 0x01 0x0F\n0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x06\n", ports, "-block, hex)"},
        {"hex typed by hand, a capital only as a second digit", lspci,
         "0x65 0x03 0x0F 0x0F 0x00 0x0F 0x01 0x0F 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x06\n", ports,
         "-block, hex)"},
        {"hex typed by hand with capitals", lspci,
         "0x65 0xD3 0xFF 0xFF 0x00 0x0F 0x01 0x0F 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x06\n", ports,
         "-block, hex)"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.lspci + c.block + c.ports, lspci + block + ports) << c.what << ": the copy changed nothing";
        const std::vector<std::string> args = {"--lspci", saved(c.lspci, "lspci"), "--block", saved(c.block, "block"),
                                               "--ioports", saved(c.ports, "ports")};
        Result r = fsbcheck(args);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(json_disagrees(args, r), "") << c.what;
        EXPECT_NE(one_line(r.out).find("FSBPROBE would print \"CPU FSB = 133MHz\""), std::string::npos) << c.what;
        EXPECT_NE(one_line(r.out).find(one_line(c.says)), std::string::npos) << c.what << ": no \"" << c.says << "\" in\n"
                                                                             << r.out;
    }
    // The tools' own words, named for what they are.
    const std::vector<std::pair<std::string, std::string>> named = {
        {"WARNING! This program can confuse your I2C bus, cause data loss and worse!\n"
         "I will read from device file /dev/i2c-0, chip address 0x69, data address\n"
         "0x00, 32 bytes using read I2C block data.\nContinue? [Y/n] y\n0x10 0x65 0xd3\n",
         ":3: this is i2cget's I2C block mode (its command with i at the end)"},
        {"WARNING! This program can confuse your I2C bus, cause data loss and worse!\n"
         "I will read from device file /dev/i2c-0, chip address 0x69, data address\n"
         "0x00, using read SMBus block data.\nContinue? [Y/n] n\nAborting on user request.\n",
         ":5: the read was declined at the tool's question (answered n), so no block was read"},
        {"alice@box:~$ sudo i2cget -y 0 0x69 0x00 s\n[sudo] password for alice: \nsudo: 3 incorrect password attempts\n",
         ":3: expected hex bytes"},
    };
    for (const auto &[text, says] : named) {
        const std::vector<std::string> args = {"--lspci", "direct.txt", "--block", saved(text, "block")};
        Result r = fsbcheck(args);
        EXPECT_EQ(r.status, 2) << text;
        EXPECT_EQ(json_disagrees(args, r), "") << text;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
    // One byte, where the prompt's command says it read a block (s): a
    // block of one byte, not i2cget's byte mode.
    {
        Result r = fsbcheck({"--lspci", "selector-0.txt", "--block",
                             saved("# i2cget -y 0 0x69 0x00 s\n0x05\n# \n", "block")});
        EXPECT_NE(r.status, 2) << r.err;
        EXPECT_NE(one_line(r.out).find("the block holds 1 bytes"), std::string::npos) << r.out << r.err;
    }
    // --lspci=FILE splits at the first '=' alone: a file named board=1.txt.
    {
        const std::string dir = saved("", "unused");
        const std::string named_so = dir.substr(0, dir.rfind('/') + 1) + "board=1.txt";
        std::ofstream(named_so) << lspci;
        Result r = fsbcheck({"--lspci=" + named_so, "--ioports", "ioports-smbus.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("(" + named_so + ")"), std::string::npos) << r.out.substr(0, 200);
    }
}

// A block file where the probe touches no controller port plays no part:
// failed, refused or whole, it is noted and left out, and the verdict is
// the board's.
TEST(FsbcheckInput, ABlockThatPlaysNoPartChangesNoVerdict)
{
    for (const std::string &text : {std::string("Error: Could not open file `/dev/i2c-0': No such file or directory\n"),
                                    std::string("Error: Read failed\n"), fixture("block-133.i2c"), std::string("zz\n")}) {
        Result r = fsbcheck({"--lspci", "nothing.txt", "--block", saved(text, "block")});
        EXPECT_EQ(r.status, 3) << text << r.out << r.err;
        EXPECT_NE(one_line(r.out).find("was left out: it plays no part here"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("modprobe"), std::string::npos) << "advice for a read that is not needed:\n" << r.out;
        Result j = fsbcheck({"--lspci", "nothing.txt", "--block", saved(text, "block"), "--json"});
        EXPECT_NE(j.out.find("\"left_out\":true"), std::string::npos) << j.out;
    }
    // Where the probe drives the controller, the same file is refused.
    Result r = fsbcheck({"--lspci", "direct.txt", "--block", saved("zz\n", "block")});
    EXPECT_EQ(r.status, 2) << r.out;
}

} // namespace

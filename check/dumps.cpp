#include "check/dumps.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

namespace check {

namespace {

[[noreturn]] void bad(const std::string &file, int line, const std::string &what)
{
    throw InputError{file + (line ? ":" + std::to_string(line) : "") + ": " + what};
}

bool hex_byte(const std::string &t, uint8_t &v)
{
    std::string s = t;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s = s.substr(2);
    if (s.empty() || s.size() > 2)
        return false;
    for (char c : s)
        if (!isxdigit(uint8_t(c)))
            return false;
    v = uint8_t(std::stoul(s, nullptr, 16));
    return true;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out.push_back(l);
    }
    return out;
}

} // namespace

LspciDump parse_lspci(const std::string &text, const std::string &file)
{
    // A domain of any width: machines with a volume-management controller
    // list one of five digits.
    static const std::regex device(R"(^(?:([0-9a-fA-F]+):)?([0-9a-fA-F]{2}):([0-9a-fA-F]{2})\.([0-7])(?:\s+(.*))?$)");
    static const std::regex row(R"(^([0-9a-fA-F]{2,3}):(.*)$)");
    LspciDump dump;
    std::vector<PciFunction> &out = dump.functions;
    PciFunction cur;
    bool in_device = false, on_bus0 = false;
    int device_line = 0, devices = 0;

    auto finish = [&](int line) {
        if (!in_device)
            return;
        in_device = false;
        if (!on_bus0)
            return;
        size_t n = cur.bytes.size();
        char where[16];
        snprintf(where, sizeof where, "00:%02x.%u", cur.dev, cur.fn);
        if (n == 0)
            bad(file, device_line, std::string("device ") + where +
                                       " has no hex dump below it; expected the output of lspci -xxx");
        if (n != 64 && n != 256 && n != 4096)
            bad(file, line, std::string("the dump of ") + where + " stops after " + std::to_string(n) +
                                " bytes; expected 64, 256 or 4096 (a truncated dump?)");
        out.push_back(cur);
    };

    const std::vector<std::string> lines = lines_of(text);
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        const int no = int(i + 1);
        std::smatch m;
        if (l.empty()) {
            finish(no - 1);
            continue;
        }
        if (l[0] == ' ' || l[0] == '\t')
            continue; // lspci -v's details
        if (std::regex_match(l, m, device)) {
            finish(no - 1);
            devices++;
            unsigned bus = unsigned(std::stoul(m[2], nullptr, 16)), dev = unsigned(std::stoul(m[3], nullptr, 16));
            if (dev > 0x1F)
                bad(file, no, "device number " + m[3].str() + " is over 1f");
            std::string domain = m[1].matched ? m[1].str() : "0000";
            bool domain0 = domain.find_first_not_of('0') == std::string::npos;
            if (!domain0 && std::find(dump.other_domains.begin(), dump.other_domains.end(), domain) ==
                                dump.other_domains.end())
                dump.other_domains.push_back(domain);
            cur = PciFunction{uint8_t(dev), uint8_t(std::stoul(m[4])), {}, m[5]};
            in_device = true;
            on_bus0 = domain0 && bus == 0;
            device_line = no;
            continue;
        }
        if (std::regex_match(l, m, row)) {
            if (!in_device)
                bad(file, no, "a row of hex bytes before any device line; expected a line such as "
                              "'00:07.0 ISA bridge: ...'");
            size_t off = std::stoul(m[1], nullptr, 16);
            if (off != cur.bytes.size())
                bad(file, no, "row " + m[1].str() + ": expected the row at offset " +
                                  std::to_string(cur.bytes.size()) + " (the dump skips or repeats rows)");
            std::istringstream toks(m[2]);
            int n = 0;
            for (std::string t; toks >> t; n++) {
                uint8_t v;
                if (n == 16 || !hex_byte(t, v) || t.size() != 2)
                    bad(file, no, "row " + m[1].str() + ": expected 16 bytes of two hex digits each");
                cur.bytes.push_back(v);
            }
            if (n != 16)
                bad(file, no, "row " + m[1].str() + ": expected 16 bytes, found " + std::to_string(n));
            continue;
        }
        bad(file, no, "expected a device line ('00:07.0 ...') or a row of the hex dump ('70: 00 01 ...')");
    }
    finish(int(lines.size()));
    if (devices == 0)
        bad(file, 0, "no device lines; expected the output of 'sudo lspci -xxx'");
    return dump;
}

namespace {

const char *BLOCK_COMMAND = "sudo i2cdump -y BUS 0x69 s > block.txt";

// What the probe needs, said once for every dump that is not it.
std::string give_the_block(const std::string &what)
{
    return what + "; the probe makes one SMBus block read, so give the block as i2cdump's block mode reads it: " +
           BLOCK_COMMAND;
}

// i2cdump prints a row as 16 cells of "hh " (blank for a byte it does not
// show), three blanks and the ASCII column. In block mode (s) the ASCII
// column stops right after the block's last byte. In byte mode, a register
// range (-r) that ends inside a row leaves that row's cells past its end
// blank and its ASCII column too, one blank each: the row is 16 characters
// wide all the same. So a short last row tells the two apart by its
// width; a grid of full rows is printed alike by both (-r 0x00-0x1f and a
// block of 32 bytes), and then it can only be said.
constexpr size_t CELLS = 16 * 3, GAP = 3;

void judge_last_row(Block &b, const std::string &row, size_t cells, const std::string &file, int line)
{
    char range[32];
    snprintf(range, sizeof range, "-r 0x00-0x%02zx", b.bytes.size() - 1);
    if (cells == 16) {
        b.doubt = std::string("i2cdump's byte mode over a register range (") + range +
                  ") prints a grid of full rows just like this; it is taken as the block it would be in block mode. "
                  "If it was such a range, run " + BLOCK_COMMAND;
        return;
    }
    if (row.size() >= CELLS + GAP + 16)
        bad(file, line, give_the_block(std::string("this dump covers a range of registers (i2cdump ") + range +
                                       "): its last row's ASCII column runs on in blanks past the last byte, as "
                                       "byte mode leaves it; a block-mode dump's stops at the block's end"));
    if (row.size() != CELLS + GAP + cells)
        b.doubt = "the last row has no ASCII column as i2cdump prints it, so a register range (i2cdump " +
                  std::string(range) + ") cannot be told from a block; it is taken as a block. If it was a range, "
                  "run " + BLOCK_COMMAND;
}

} // namespace

Block parse_block(const std::string &text, const std::string &file)
{
    static const std::regex row(R"(^([0-9a-fA-F]{2}): (.*)$)");
    static const std::regex word_header(R"(^\s+0,8\s+1,9\s+2,a.*$)");
    static const std::regex mode_line(R"(mode (byte consecutive read|byte|word|i2c block|smbus block))");
    Block b;
    const std::vector<std::string> lines = lines_of(text);
    int grid_rows = 0; // sixteen: all 256 registers, as byte mode reads them
    int first_row = 0; // its line
    bool has_xx = false;
    std::string last_row; // the last row of the grid, past its offset
    int last_row_line = 0;
    size_t last_row_start = 0; // the byte it starts with
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        const int no = int(i + 1);
        std::smatch m;
        if (l.find("Block read failed") != std::string::npos || l.rfind("Error:", 0) == 0) {
            b.failed = true;
            return b;
        }
        // i2cdump's own words for its mode, when its messages were kept.
        if (l.find("No size specified (using byte-data access)") != std::string::npos)
            bad(file, no, give_the_block("this is a byte-mode dump (i2cdump run without a mode reads one byte "
                                         "at a time, and says so here)"));
        if (std::regex_search(l, m, mode_line) && m[1] != "smbus block")
            bad(file, no, give_the_block("this is a dump in i2cdump's " + m[1].str() + " mode"));
        if (std::regex_match(l, word_header))
            bad(file, no, give_the_block("this is a word-mode dump (i2cdump ... w: columns of 16-bit words)"));
        if (std::regex_match(l, row)) {
            if (grid_rows++ == 0)
                first_row = no;
            has_xx |= l.find(" XX") != std::string::npos;
        }
    }
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        const int no = int(i + 1);
        std::smatch m;
        if (grid_rows > 0) {
            if (!std::regex_match(l, m, row))
                continue; // i2cdump's header and notes
            size_t off = std::stoul(m[1], nullptr, 16);
            const std::string rest = m[2];
            // A range dump (-r) starts past offset 0, or leaves the cells
            // before its first register blank.
            if (b.bytes.empty() && (off != 0 || rest.compare(0, 2, "  ") == 0))
                bad(file, no, give_the_block(std::string("this dump covers a range of registers (i2cdump -r), "
                                                         "not a block") +
                                             (has_xx ? ", and its XX cells mark bytes i2cdump could not read" : "") +
                                             "; block mode takes no range"));
            if (off != b.bytes.size())
                bad(file, no, "row " + m[1].str() + ": expected the row at offset " + std::to_string(b.bytes.size()));
            // Sixteen columns of "hh ", then the ASCII column; a short last
            // row leaves its columns blank.
            last_row = rest;
            last_row_line = no;
            last_row_start = b.bytes.size();
            for (size_t j = 0; j < 16; j++) {
                std::string t = rest.substr(std::min(rest.size(), 3 * j), 2);
                if (t.empty() || t == "  " || t[0] == ' ')
                    break;
                if (t == "XX") {
                    const std::string where = "row " + m[1].str() + ", column " + std::to_string(j) +
                                              ": XX is i2cdump's mark for a byte it could not read";
                    if (grid_rows == 16)
                        bad(file, no, give_the_block(where + ", and this is a byte-mode dump (all 256 registers, "
                                                             "one read each)"));
                    bad(file, no, where + ", so this is no whole block; a block-mode dump shows none (it reads "
                                          "the block at once, or reports that the read failed): " +
                                          BLOCK_COMMAND);
                }
                uint8_t v;
                if (!hex_byte(t, v) || t.size() != 2)
                    bad(file, no, "row " + m[1].str() + ", column " + std::to_string(j) +
                                      ": expected a byte of two hex digits, found '" + t + "'");
                b.bytes.push_back(v);
            }
            continue;
        }
        std::string s = l;
        for (char &c : s)
            if (c == ',')
                c = ' ';
        std::istringstream toks(s);
        for (std::string t; toks >> t;) {
            uint8_t v;
            if (!hex_byte(t, v))
                bad(file, no, "expected hex bytes such as 'a5' or '0xa5', found '" + t + "'");
            b.bytes.push_back(v);
        }
    }
    if (b.bytes.empty())
        bad(file, 0, std::string("no bytes; expected the output of '") + BLOCK_COMMAND + "' or hex bytes");
    if (grid_rows > 0 && grid_rows < 16)
        judge_last_row(b, last_row, b.bytes.size() - last_row_start, file, last_row_line);
    // Sixteen full rows are all 256 registers: byte mode (or I2C block
    // mode), which the header lines, when kept, would have said.
    if (grid_rows == 16 && b.bytes.size() == 256)
        bad(file, first_row, give_the_block("this dump holds all 256 registers, as i2cdump's byte mode reads them"));
    if (b.bytes.size() > 255)
        bad(file, 0, "more than 255 bytes; an SMBus block holds at most 255");
    return b;
}

std::vector<PortRange> parse_ioports(const std::string &text, const std::string &file)
{
    static const std::regex entry(R"(^(\s*)([0-9a-fA-F]{4,8})-([0-9a-fA-F]{4,8}) : (.*)$)");
    std::vector<PortRange> out;
    const std::vector<std::string> lines = lines_of(text);
    for (size_t i = 0; i < lines.size(); i++) {
        std::smatch m;
        if (lines[i].empty())
            continue;
        if (!std::regex_match(lines[i], m, entry))
            bad(file, int(i + 1), "expected a line such as '  0cf8-0cff : PCI conf1'");
        out.push_back({unsigned(std::stoul(m[2], nullptr, 16)), unsigned(std::stoul(m[3], nullptr, 16)), m[4],
                       int(m[1].length() / 2)});
    }
    return out;
}

} // namespace check

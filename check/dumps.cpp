#include "check/dumps.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace check {

namespace {

// "BB:DD.F" or "DOMAIN:BB:DD.F", then the end or blanks and lspci's title.
struct DeviceLine {
    std::string_view domain = "0000";
    unsigned bus = 0, dev = 0, fn = 0;
};
bool device_line(std::string_view l, DeviceLine &d)
{
    size_t end = 0;
    while (end < l.size() && !blank(l[end]))
        end++;
    std::string_view t = l.substr(0, end);
    std::vector<std::string_view> parts;
    for (size_t at = 0;;) {
        size_t colon = t.find(':', at);
        parts.push_back(t.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
        if (colon == std::string_view::npos)
            break;
        at = colon + 1;
    }
    if (parts.size() != 2 && parts.size() != 3)
        return false;
    std::string_view slot = parts.back(); // "DD.F"
    unsigned long v;
    if (slot.size() != 4 || slot[2] != '.' || !hex_number(slot.substr(0, 2), 2, v) || slot[3] < '0' || slot[3] > '7')
        return false;
    d.dev = unsigned(v);
    d.fn = unsigned(slot[3] - '0');
    if (parts[parts.size() - 2].size() != 2 || !hex_number(parts[parts.size() - 2], 2, v))
        return false;
    d.bus = unsigned(v);
    if (parts.size() == 3) {
        // A domain of any width: machines with a volume-management
        // controller list one of five digits.
        if (!hex_number(parts[0], parts[0].size() ? parts[0].size() : 1, v))
            return false;
        d.domain = parts[0];
    }
    return true;
}

// "70: 00 01 ...": the offset, two or three hex digits, and the rest.
bool lspci_row(std::string_view l, unsigned &off, std::string_view &rest)
{
    size_t colon = l.find(':');
    unsigned long v;
    if (colon < 2 || colon > 3 || !hex_number(l.substr(0, colon), 3, v))
        return false;
    off = unsigned(v);
    rest = l.substr(colon + 1);
    return true;
}

enum : size_t {
    DOMAIN_DIGITS_MAX = 8, // a 32-bit segment number
};

} // namespace

LspciDump parse_lspci(std::string_view text, const std::string &file)
{
    LspciDump dump;
    std::vector<PciFunction> &out = dump.functions;
    std::set<std::string_view> domains;
    std::set<unsigned> seen; // dev << 3 | fn, of bus 0
    PciFunction cur;
    bool in_device = false, on_bus0 = false;
    size_t device_at = 0, devices = 0;

    auto finish = [&](size_t line) {
        if (!in_device)
            return;
        in_device = false;
        if (!on_bus0)
            return;
        size_t n = cur.bytes.size();
        char where[16];
        snprintf(where, sizeof where, "00:%02x.%u", cur.dev, cur.fn);
        if (n == 0)
            bad(file, device_at, std::string("device ") + where +
                                     " has no hex dump below it; expected the output of lspci -xxx");
        if (n != 64 && n != 256 && n != 4096)
            bad(file, line, std::string("the dump of ") + where + " stops after " + std::to_string(n) +
                                " bytes; expected 64, 256 or 4096 (a truncated dump?)");
        out.push_back(cur);
    };

    const std::vector<std::string_view> lines = lines_of(text, file);
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string_view l = lines[i];
        const size_t no = i + 1;
        if (l.empty()) {
            finish(no - 1);
            continue;
        }
        if (blank(l[0]))
            continue; // lspci -v's details
        DeviceLine d;
        const std::string_view first = words(l)[0];
        const size_t slash = first.find('/');
        if (slash != std::string_view::npos && device_line(first.substr(0, slash), d))
            bad(file, no, "this is lspci -P's path to a device behind a bridge (" + quote(first) +
                              "); save the dump without -P: sudo lspci -xxx > board.txt");
        if (device_line(l, d)) {
            finish(no - 1);
            devices++;
            if (d.dev > 0x1F)
                bad(file, no, "device number " + quote(l.substr(l.find('.') - 2, 2)) + " is over 1f");
            if (d.domain.size() > DOMAIN_DIGITS_MAX)
                bad(file, no, "the PCI domain " + quote(d.domain) + " has more than 8 digits: no such domain");
            bool domain0 = d.domain.find_first_not_of('0') == std::string_view::npos;
            dump.host_bridge |= domain0 && d.bus == 0 && d.dev == 0 && d.fn == 0;
            if (!domain0 && domains.insert(d.domain).second)
                dump.other_domains.push_back(std::string(d.domain));
            cur = PciFunction{uint8_t(d.dev), uint8_t(d.fn), {}};
            in_device = true;
            on_bus0 = domain0 && d.bus == 0;
            device_at = no;
            if (on_bus0 && !seen.insert(d.dev << 3 | d.fn).second) {
                char where[16];
                snprintf(where, sizeof where, "00:%02x.%u", d.dev, d.fn);
                bad(file, no, std::string("a second dump of ") + where + "; expected each device once (two dumps "
                                                                        "run together?)");
            }
            continue;
        }
        unsigned off;
        std::string_view rest;
        if (lspci_row(l, off, rest)) {
            const std::string row(l.substr(0, l.find(':'))); // hex digits
            if (!in_device)
                bad(file, no, "a row of hex bytes before any device line; expected a line such as "
                              "'00:07.0 ISA bridge: ...'");
            if (off != cur.bytes.size()) {
                char want[16];
                snprintf(want, sizeof want, "%02zx", cur.bytes.size());
                bad(file, no, "row " + row + ": expected the row at offset " + want +
                                  " (the dump skips or repeats rows; its offsets are hex: 00, 10, 20 ...)");
            }
            std::vector<std::string_view> toks = words(rest);
            if (toks.size() != 16)
                bad(file, no, "row " + row + ": expected 16 bytes, found " + std::to_string(toks.size()) + " words");
            for (std::string_view t : toks) {
                unsigned v;
                if (t.size() != 2 || !hex_byte(t, v))
                    bad(file, no, "row " + row + ": expected 16 bytes of two hex digits each, found " + quote(t));
                cur.bytes.push_back(uint8_t(v));
            }
            continue;
        }
        bad(file, no, "expected a device line ('00:07.0 ...') or a row of the hex dump ('70: 00 01 ...'), found " +
                          quote(l));
    }
    finish(lines.size());
    if (devices == 0)
        bad(file, 0, "no device lines; expected the output of 'sudo lspci -xxx'");
    return dump;
}

const PciFunction *function_at(const std::vector<PciFunction> &functions, unsigned dev, unsigned fn)
{
    for (const auto &f : functions)
        if (f.dev == dev && f.fn == fn)
            return &f;
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> block_command_list(const std::string &bus)
{
    return {{"sudo ./fsbcheck --read-block", "on the board"},
            {"sudo i2cget -y " + bus + " 0x69 0x00 s > block.txt 2>&1", "i2c-tools 4.3 and later"},
            {"sudo i2cdump -y " + bus + " 0x69 s > block.txt 2>&1", "before 4.4"}};
}

std::string block_commands(const std::string &bus)
{
    std::string out;
    for (const auto &[command, when] : block_command_list(bus))
        out += (out.empty() ? "" : ", or ") + command + " (" + when + ")";
    return out;
}

namespace {

// What the probe needs, said once for every dump that is not it.
std::string give_the_block(const std::string &what)
{
    return what + "; the probe makes one SMBus block read, so read the block as it does: " + block_commands();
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

void judge_last_row(Block &b, std::string_view row, size_t cells, const std::string &file, size_t line)
{
    char range[32];
    snprintf(range, sizeof range, "-r 0x00-0x%02zx", b.bytes.size() - 1);
    if (cells == 16) {
        b.doubt = std::string("i2cdump's byte mode over a register range (") + range +
                  ") prints a grid of full rows just like this; it is taken as the block it would be in block mode. "
                  "If it was such a range, read the block itself: fsbcheck --help tells how.";
        return;
    }
    if (row.size() >= CELLS + GAP + 16)
        bad(file, line, give_the_block(std::string("this dump covers a range of registers (i2cdump ") + range +
                                       "): its last row's ASCII column runs on in blanks past the last byte, as "
                                       "byte mode leaves it; a block-mode dump's stops at the block's end"));
    if (row.size() != CELLS + GAP + cells)
        b.doubt = "the last row has no ASCII column as i2cdump prints it, so a register range (i2cdump " +
                  std::string(range) + ") cannot be told from a block; it is taken as a block. If it was a range, read the block itself: "
                  "fsbcheck --help tells how.";
}

// "00: 65 d3 ...": a row of i2cdump's grid, and what follows "00: ".
bool grid_row(std::string_view l, unsigned &off, std::string_view &rest)
{
    unsigned long v;
    if (l.size() < 4 || l[2] != ':' || l[3] != ' ' || !hex_number(l.substr(0, 2), 2, v))
        return false;
    off = unsigned(v);
    rest = l.substr(4);
    return true;
}

// i2cdump's header of its word mode: "     0,8  1,9  2,a ...".
bool word_header(std::string_view l)
{
    std::vector<std::string_view> w = words(l);
    return !l.empty() && blank(l[0]) && w.size() >= 3 && w[0] == "0,8" && w[1] == "1,9" && w[2] == "2,a";
}

// The mode i2cdump named in its confirmation ("I will probe file
// /dev/i2c-0, address 0x69, mode byte"), or none.
std::string_view dump_mode(std::string_view l)
{
    static const std::string_view modes[] = {"byte consecutive read", "byte", "word", "i2c block", "smbus block"};
    for (size_t at = l.find("mode "); at != std::string_view::npos; at = l.find("mode ", at + 1))
        for (std::string_view m : modes)
            if (starts(l.substr(at + 5), m))
                return m;
    return {};
}

enum class Kind : uint8_t {
    Data,    // a row of the grid, or plain hex
    Chatter, // the tools' confirmation and header lines
};

// The 0xNN after `key` in a line: "chip address 0x2e", "address 0x69".
int number_after(std::string_view l, std::string_view key)
{
    const size_t at = l.find(key);
    if (at == std::string_view::npos)
        return -1;
    const std::string_view t = l.substr(at + key.size());
    size_t end = 0;
    while (end < t.size() && end < 4 && (hex_digit(t[end]) >= 0 || (end == 1 && (t[1] == 'x' || t[1] == 'X'))))
        end++;
    unsigned v;
    return hex_byte(t.substr(0, end), v) ? int(v) : -1;
}

// i2cget's line of a block as it prints it: "0x65 0xd3 ...", each byte
// as 0x and two small hex digits, one blank between.
bool i2cget_line(std::string_view l)
{
    std::vector<std::string_view> w = words(l);
    if (w.empty())
        return false;
    for (std::string_view t : w)
        if (t.size() != 4 || t[0] != '0' || t[1] != 'x' || hex_digit(t[2]) < 0 || hex_digit(t[3]) < 0 ||
            (t[2] >= 'A' && t[2] <= 'F') || (t[3] >= 'A' && t[3] <= 'F'))
            return false;
    return l.size() == 5 * w.size() - 1;
}

// The column header i2cdump prints above its grid: "     0  1 ... f"
// and, in its modes that show one, "    0123456789abcdef".
bool column_header(std::string_view l, bool &ascii)
{
    std::vector<std::string_view> w = words(l);
    if (w.size() != 16 && w.size() != 17)
        return false;
    for (unsigned j = 0; j < 16; j++)
        if (w[j].size() != 1 || hex_digit(w[j][0]) != int(j))
            return false;
    ascii = w.size() == 17;
    return !ascii || w[16] == "0123456789abcdef";
}

} // namespace

Block parse_block(std::string_view text, const std::string &file)
{
    Block b;
    std::vector<std::string_view> lines = lines_of(text, file);
    // Without -y the tools ask first, on standard error; saved with 2>&1
    // the answer's output follows the question on its line.
    std::vector<Kind> kind(lines.size(), Kind::Data);
    for (size_t i = 0; i < lines.size(); i++) {
        std::string_view &l = lines[i];
        if (!starts(l, "Continue? [") || l.find("] ") == std::string_view::npos)
            continue;
        l.remove_prefix(l.find("] ") + 2);
        // The answer, where a terminal's log kept what was typed.
        const std::vector<std::string_view> w = words(l);
        if (w.empty() || (w.size() == 1 && (w[0] == "y" || w[0] == "Y" || w[0] == "yes" || w[0] == "n")))
            kind[i] = Kind::Chatter;
    }
    size_t grid_rows = 0; // sixteen: all 256 registers, as byte mode reads them
    size_t first_row = 0; // its line
    bool has_xx = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string_view l = lines[i];
        const size_t no = i + 1;
        unsigned off;
        std::string_view rest;
        // The tools' reports that the read itself failed: i2cget's and
        // i2cdump's block mode.
        if (starts(l, "Error: Read failed") || starts(l, "Error: Block read failed")) {
            b.failed = true;
            b.reads.push_back(no);
            kind[i] = Kind::Chatter;
            continue;
        }
        if (starts(l, "Error:"))
            bad(file, no, "this is the tool's complaint, not a block: " + quote(l) + "; the block was never read. "
                          "Read it with " + block_commands());
        if (has(l, "SMBus block mode is no longer supported"))
            bad(file, no, "this is i2cdump of i2c-tools 4.4 or later, which reads no SMBus block any more; read it "
                          "with " + block_commands());
        // i2cdump's and i2cget's own words for their mode, when kept.
        if (has(l, "No size specified (using byte-data access)"))
            bad(file, no, give_the_block("this is a byte-mode dump (i2cdump run without a mode reads one byte "
                                         "at a time, and says so here)"));
        std::string_view mode = dump_mode(l);
        if (!mode.empty() && mode != "smbus block")
            bad(file, no, give_the_block("this is a dump in i2cdump's " + std::string(mode) + " mode"));
        if (starts(l, "Probe range limited to"))
            bad(file, no, give_the_block("this dump covers a range of registers (i2cdump -r), not a block"));
        if (word_header(l))
            bad(file, no, give_the_block("this is a word-mode dump (i2cdump ... w: columns of 16-bit words)"));
        if (has(l, ", using ") && !has(l, "using read SMBus block data"))
            bad(file, no, give_the_block("this is i2cget in another mode than SMBus block (" +
                                         quote(l.substr(l.find(", using ") + 8)) + ")"));
        // Where the tools name the chip and the command they read.
        if (starts(l, "I will probe file") || starts(l, "I will read from device file")) {
            const int a = number_after(l, starts(l, "I will probe") ? "address " : "chip address ");
            if (a >= 0 && b.address < 0)
                b.address = a, b.address_line = no;
        }
        if (starts(l, "0x") && has(l, ", using ")) { // i2cget's "data address" goes on here
            const int c = number_after(l, "");
            if (c >= 0 && b.command < 0)
                b.command = c, b.command_line = no;
        }
        if (starts(l, "address, using "))
            b.current_address = true, b.command_line = no;
        if (starts(l, "Using command ")) {
            const int c = number_after(l, "Using command ");
            if (c >= 0 && b.command < 0)
                b.command = c, b.command_line = no;
        }
        bool ascii = false;
        if (!mode.empty() || has(l, ", using ") || starts(l, "WARNING! This program") ||
            starts(l, "I will read from device file") || starts(l, "I will probe file") || starts(l, "Using command ") ||
            starts(l, "Continue? [") || starts(l, "PEC checking") || (column_header(l, ascii) && ascii))
            kind[i] = Kind::Chatter;
        else if (column_header(l, ascii))
            bad(file, no, give_the_block("this is i2cdetect's map of the addresses that answer on the bus (its "
                                         "header has no ASCII column), not a block"));
        else if (grid_row(l, off, rest)) {
            if (has(rest, "--") || has(rest, "UU"))
                bad(file, no, give_the_block("this is i2cdetect's map of the addresses that answer on the bus "
                                             "(-- for none, UU for one a driver holds), not a block"));
            if (grid_rows++ == 0)
                first_row = no;
            has_xx |= has(l, " XX");
        }
    }
    std::string_view last_row; // the last row of the grid, past its offset
    size_t last_row_line = 0;
    size_t last_row_start = 0; // the byte it starts with
    // Plain hex: i2cget's lines, and the first line of hex written by hand.
    std::vector<size_t> i2cget_lines;
    size_t hand_written = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string_view l = lines[i];
        const size_t no = i + 1;
        if (kind[i] == Kind::Chatter || l.find_first_not_of(" \t\f") == std::string_view::npos)
            continue;
        unsigned off;
        std::string_view rest;
        if (grid_rows > 0 && grid_row(l, off, rest)) {
            const std::string row(l.substr(0, 2)); // hex digits
            if (off == 0)
                b.reads.push_back(no); // a grid starts at row 00
            // A range dump (-r) starts past offset 0, or leaves the cells
            // before its first register blank.
            if (b.bytes.empty() && (off != 0 || starts(rest, "  ")))
                bad(file, no, give_the_block(std::string("this dump covers a range of registers (i2cdump -r), "
                                                         "not a block") +
                                             (has_xx ? ", and its XX cells mark bytes i2cdump could not read" : "") +
                                             "; block mode takes no range"));
            if (b.reads.size() > 1)
                return b; // two grids: the weighing says so
            if (off != b.bytes.size()) {
                char want[16];
                snprintf(want, sizeof want, "%02zx", b.bytes.size());
                bad(file, no, "row " + row + ": expected the row at offset " + want);
            }
            // Sixteen columns of "hh ", then the ASCII column; a short last
            // row leaves its columns blank.
            last_row = rest;
            last_row_line = no;
            last_row_start = b.bytes.size();
            for (size_t j = 0; j < 16; j++) {
                std::string_view t = rest.substr(std::min(rest.size(), 3 * j), 2);
                if (t.empty() || t[0] == ' ')
                    break;
                // Each cell is followed by its blank: "hh ".
                if (rest.size() > 3 * j + 2 && rest[3 * j + 2] != ' ')
                    bad(file, no, "row " + row + ", column " + std::to_string(j) +
                                      ": expected a byte of two hex digits and a blank, found " +
                                      quote(rest.substr(3 * j, 3)));
                if (t == "XX") {
                    const std::string where = "row " + row + ", column " + std::to_string(j) +
                                              ": XX is i2cdump's mark for a byte it could not read";
                    if (grid_rows == 16)
                        bad(file, no, give_the_block(where + ", and this is a byte-mode dump (all 256 registers, "
                                                             "one read each)"));
                    bad(file, no, where + ", so this is no whole block; a block-mode dump shows none (it reads "
                                          "the block at once, or reports that the read failed): read it with " +
                                          block_commands());
                }
                unsigned v;
                if (t.size() != 2 || !hex_byte(t, v))
                    bad(file, no, "row " + row + ", column " + std::to_string(j) +
                                      ": expected a byte of two hex digits, found " + quote(t));
                b.bytes.push_back(uint8_t(v));
            }
            continue;
        }
        // Plain hex, as i2cget prints a block ("0x65 0xd3 ...") or as
        // anyone writes one. Each of i2cget's lines is a read of its own;
        // hex written by hand is one block, however many lines it takes.
        if (i2cget_line(l))
            i2cget_lines.push_back(no);
        else if (!hand_written)
            hand_written = no;
        if (i2cget_lines.size() > 1) {
            b.reads.insert(b.reads.end(), i2cget_lines.begin(), i2cget_lines.end());
            return b;
        }
        if (grid_rows > 0 || b.failed) {
            if (grid_rows > 0 && std::find(b.reads.begin(), b.reads.end(), first_row) == b.reads.end())
                b.reads.push_back(first_row);
            b.reads.push_back(no);
            return b;
        }
        std::string s(l);
        for (char &c : s)
            if (c == ',')
                c = ' ';
        const std::vector<std::string_view> toks = words(s);
        for (size_t k = 0; k < toks.size(); k++) {
            const std::string_view t = toks[k];
            unsigned v;
            if (!hex_byte(t, v))
                bad(file, no, "expected hex bytes such as 'a5' or '0xa5', found " + quote(t));
            // One digit where the file stops without a line end: the copy
            // was cut inside a byte.
            const std::string_view digits = t.size() > 2 && (t[1] == 'x' || t[1] == 'X') ? t.substr(2) : t;
            if (i + 1 == lines.size() && k + 1 == toks.size() && digits.size() == 1 && !text.empty() &&
                text.back() != '\n' && text.back() != '\r' && s.back() == t.back())
                b.cut_line = no;
            if (b.bytes.size() == 255)
                bad(file, no, "more than 255 bytes; an SMBus block holds at most 255");
            b.bytes.push_back(uint8_t(v));
        }
    }
    if (!i2cget_lines.empty() || hand_written)
        b.reads.push_back(i2cget_lines.empty() ? hand_written : i2cget_lines[0]);
    if (b.reads.size() > 1 || b.cut_line)
        return b; // the weighing says what it is
    if (b.failed)
        return b;
    if (b.bytes.empty())
        bad(file, 0, "no bytes in it (an empty file: the read's error went to the terminal, not the file?); "
                     "save the block with " + block_commands());
    if (grid_rows > 0 && grid_rows < 16)
        judge_last_row(b, last_row, b.bytes.size() - last_row_start, file, last_row_line);
    // Sixteen full rows are all 256 registers: byte mode (or I2C block
    // mode), which the header lines, when kept, would have said.
    // Plain hex stops at 255 bytes as it reads; a grid's rows run at most
    // to offset F0, so only this one holds more.
    if (grid_rows == 16 && b.bytes.size() == 256)
        bad(file, first_row, give_the_block("this dump holds all 256 registers, as i2cdump's byte mode reads them"));
    return b;
}

std::vector<PortRange> parse_ioports(std::string_view text, const std::string &file)
{
    std::vector<PortRange> out;
    const std::vector<std::string_view> lines = lines_of(text, file);
    for (size_t i = 0; i < lines.size(); i++) {
        std::string_view l = lines[i];
        if (l.empty())
            continue;
        // "  0cf8-0cff : PCI conf1": two blanks a level.
        size_t indent = l.find_first_not_of(" \t");
        std::string_view range = indent == std::string_view::npos ? l : l.substr(indent);
        size_t dash = range.find('-'), sep = range.find(" : ");
        unsigned long lo, hi;
        if (indent == std::string_view::npos || dash == std::string_view::npos || sep == std::string_view::npos ||
            dash > sep || dash < 4 || !hex_number(range.substr(0, dash), 8, lo) || sep - dash - 1 < 4 ||
            !hex_number(range.substr(dash + 1, sep - dash - 1), 8, hi))
            bad(file, i + 1, "expected a line such as '  0cf8-0cff : PCI conf1', found " + quote(l));
        const int depth = int(indent / 2);
        if (depth > PORT_DEPTH_MAX)
            bad(file, i + 1, "nested " + std::to_string(depth) + " levels deep; the kernel's port list nests a few");
        out.push_back({lo, hi, std::string(range.substr(sep + 3)), depth, i + 1});
    }
    return out;
}

} // namespace check

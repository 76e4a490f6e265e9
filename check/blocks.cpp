// The clock generator's block as the tools print it. Each tool's text has
// a reader of its own: i2cdump's grid, i2cget's line and hex written by
// hand. Before them, the words around a block are read: the shell prompt
// that a terminal's copy keeps, and the tools' questions, headers, notes
// and complaints. Each reader says what it recognised.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "check/dumps.h"

namespace check {

std::vector<std::pair<std::string, std::string>> block_command_list(const std::string &bus, bool no_count)
{
    if (no_count)
        return {{"sudo ./fsbcheck --read-direct", "on the board, as the probe reads it, on the controller's ports"},
                {"sudo ./fsbcheck --read-block", "on the board, through the driver, where a byte at 6 or later is "
                                                 "not zero"}};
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

enum class Kind : uint8_t {
    Data,    // a row of the grid, i2cget's line, or hex by hand
    Chatter, // the tools' questions, headers and notes
    Outside, // before the copy's prompt, or past the next one
};

// The file as the readers see it.
struct Text {
    std::string_view whole;
    const std::string &file;
    std::vector<std::string_view> lines;
    std::vector<Kind> kind;
};

std::string_view without_trailing_blanks(std::string_view l)
{
    while (!l.empty() && blank(l.back()))
        l.remove_suffix(1);
    return l;
}

// ---- The shell prompt: "# i2cdump -y 0 0x69 s", "user@box:~$ sudo i2cget ...".

bool reads_a_block(std::string_view tool)
{
    return tool == "i2cget" || tool == "i2cdump";
}

// A number as the tools take it (strtol's base 0: 0x69 or 105), -1 for none.
long tool_number(std::string_view t)
{
    const std::string s(t.substr(0, 12));
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    return s.empty() || *end || v < 0 ? -1 : v;
}

// The copy starts at the prompt that names i2cget or i2cdump, whose
// command says what was read, and ends at the next prompt.
void read_prompt(Text &t, Block &b)
{
    std::vector<std::string_view> command;
    size_t at = 0;
    while (at < t.lines.size() && !(prompt_line(t.lines[at], command) && reads_a_block(tool_of(command))))
        at++;
    if (at == t.lines.size())
        return;
    const size_t no = at + 1;
    for (size_t i = 0; i <= at; i++)
        t.kind[i] = Kind::Outside;
    std::vector<std::string> sudo;
    b.shapes.mark(Shape::PROMPT);
    for (size_t i = at + 1; i < t.lines.size() && sudo_password_line(t.lines[i]); i++) {
        b.shapes.mark(Shape::SUDO_PASSWORD);
        t.kind[i] = Kind::Outside;
        sudo.push_back("sudo's password line " + std::to_string(i + 1) + ", left out");
    }
    std::vector<std::string_view> next;
    for (size_t i = at + 1; i < t.lines.size(); i++)
        if (prompt_line(t.lines[i], next)) {
            // Another read after it: which one is the board's cannot be told.
            if (reads_a_block(tool_of(next)))
                b.reads.push_back(i + 1);
            for (size_t j = i; j < t.lines.size(); j++)
                t.kind[j] = Kind::Outside;
            break;
        }
    const std::string shown = joined(command);
    b.notes.push_back("the command at the prompt on line " + std::to_string(no) + ": " + quote(shown));
    b.notes.insert(b.notes.end(), sudo.begin(), sudo.end());
    const std::string_view tool = tool_of(command);
    std::vector<std::string_view> args; // the positional ones
    for (size_t i = 1; i < command.size(); i++) {
        if (command[i] == "-r")
            bad(t.file, no, give_the_block("the prompt's command reads a range of registers (i2cdump -r), not a "
                                           "block"));
        if (command[i].size() > 1 && command[i][0] == '-')
            continue;
        args.push_back(command[i]);
    }
    // i2cget BUS CHIP [DATA [MODE]], i2cdump BUS CHIP [MODE [BANK]].
    if (args.size() >= 2 && b.address < 0)
        b.address = int(tool_number(args[1])), b.address_line = no;
    if (b.address > 0x7F)
        b.address = -1;
    const std::string_view mode = args.size() > (tool == "i2cget" ? 3u : 2u) ? args[tool == "i2cget" ? 3 : 2] : "";
    if (mode != "s")
        bad(t.file, no, give_the_block("the prompt's command, " + quote(shown) + ", is " + std::string(tool) + " in " +
                                       (mode.empty() ? std::string("byte mode (without s") +
                                                           (tool == "i2cget" ? " at its end)" : ")")
                                                     : "mode " + std::string(mode)) +
                                       ": it reads no SMBus block"));
    if (tool == "i2cget" && args.size() == 2)
        b.current_address = true, b.command_line = no;
    else if (tool == "i2cget" && args.size() > 2 && b.command < 0)
        b.command = int(tool_number(args[2])), b.command_line = no;
    else if (tool != "i2cget" && b.command < 0)
        b.command = args.size() > 3 ? int(tool_number(args[3])) : 0, b.command_line = no;
    b.block_mode_said = true;
}

// ---- The tools' own words.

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

// What the words say of the grid that follows them.
struct Grid {
    size_t rows = 0;      // sixteen: all 256 registers, as byte mode reads them
    size_t first_row = 0; // its line
    bool has_xx = false;
};

void read_words(Text &t, Block &b, Grid &g)
{
    const std::string &file = t.file;
    // Without -y the tools ask first, on standard error; saved with 2>&1
    // the answer's output follows the question on its line.
    for (size_t i = 0; i < t.lines.size(); i++) {
        std::string_view &l = t.lines[i];
        if (t.kind[i] == Kind::Outside || !starts(l, "Continue? [") || l.find("] ") == std::string_view::npos)
            continue;
        l.remove_prefix(l.find("] ") + 2);
        b.shapes.mark(Shape::QUESTION);
        // The answer, where a terminal's log kept what was typed.
        const std::vector<std::string_view> w = words(l);
        if (w.empty() || (w.size() == 1 && (w[0] == "y" || w[0] == "Y" || w[0] == "yes" || w[0] == "n")))
            t.kind[i] = Kind::Chatter;
    }
    for (size_t i = 0; i < t.lines.size(); i++) {
        if (t.kind[i] == Kind::Outside)
            continue;
        const std::string_view l = t.lines[i];
        const size_t no = i + 1;
        unsigned off;
        std::string_view rest;
        // i2c-tools 4.3's i2cdump notes, on standard error, that its block
        // mode is deprecated: a note, before the block or its failed read.
        if (starts(l, "SMBus block mode is deprecated")) {
            t.kind[i] = Kind::Chatter;
            b.shapes.mark(Shape::DEPRECATION);
            const std::string note = "i2cdump's note that its block mode is deprecated (i2c-tools 4.3)";
            if (std::find(b.notes.begin(), b.notes.end(), note) == b.notes.end())
                b.notes.push_back(note);
            continue;
        }
        // The tools' reports that the read itself failed: i2cget's and
        // i2cdump's block mode.
        if (starts(l, "Error: Block read failed, return code 0") && without_trailing_blanks(l).size() == 39) {
            b.zero_count = true;
            b.shapes.mark(Shape::RETURN_CODE_0);
            b.reads.push_back(no);
            t.kind[i] = Kind::Chatter;
            continue;
        }
        if (starts(l, "Error: Read failed") || starts(l, "Error: Block read failed")) {
            b.failed = true;
            b.shapes.mark(Shape::READ_FAILED);
            b.reads.push_back(no);
            t.kind[i] = Kind::Chatter;
            continue;
        }
        if (has(l, "using read I2C block data"))
            bad(file, no, give_the_block("this is i2cget's I2C block mode (its command with i at the end), which "
                                         "reads a number of bytes from a register, not the SMBus block, whose "
                                         "first byte the chip sets as its count"));
        if (starts(l, "Aborting on user request"))
            bad(file, no, "the read was declined at the tool's question (answered n), so no block was read; run it "
                          "again and answer y (or give -y, as these do): " + block_commands());
        if (starts(l, "Error: Could not open file"))
            bad(file, no, "the tool could not open the adapter's device (" + quote(l.substr(std::min<size_t>(27, l.size()))) + "), so the block "
                          "was never read: load i2c-dev (sudo modprobe i2c-dev), find the adapter's number with "
                          "i2cdetect -l, and read it with " + block_commands());
        if (starts(l, "Error:"))
            bad(file, no, "this is the tool's complaint, not a block: " + quote(l) + "; the block was never read. "
                          "Read it with " + block_commands());
        if (has(l, "SMBus block mode is no longer supported"))
            bad(file, no, "this is i2cdump of i2c-tools 4.4 or later, which reads no SMBus block any more; read it "
                          "with " + block_commands());
        if (lspci_device_line(l))
            bad(file, no, "this is an lspci dump (PCI configuration space: " + quote(l) + "), not the clock "
                          "generator's block; give it with --lspci FILE, and read the block with " + block_commands());
        // i2cdump's and i2cget's own words for their mode, when kept.
        if (has(l, "No size specified (using byte-data access)"))
            bad(file, no, give_the_block("this is a byte-mode dump (i2cdump run without a mode reads one byte "
                                         "at a time, and says so here)"));
        std::string_view mode = dump_mode(l);
        if (!mode.empty() && mode != "smbus block")
            bad(file, no, give_the_block("this is a dump in i2cdump's " + std::string(mode) + " mode"));
        if (mode == "smbus block")
            b.block_mode_said = true;
        if (starts(l, "Probe range limited to"))
            bad(file, no, give_the_block("this dump covers a range of registers (i2cdump -r), not a block"));
        if (word_header(l))
            bad(file, no, give_the_block("this is a word-mode dump (i2cdump ... w: columns of 16-bit words)"));
        if (has(l, ", using ") && !has(l, "using read SMBus block data"))
            bad(file, no, give_the_block("this is i2cget in another mode than SMBus block (" +
                                         quote(l.substr(l.find(", using ") + 8)) + ")"));
        if (has(l, "using read SMBus block data"))
            b.block_mode_said = true;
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
            starts(l, "Continue? [") || starts(l, "PEC checking") || (column_header(l, ascii) && ascii)) {
            t.kind[i] = Kind::Chatter;
            if (!column_header(l, ascii) && !starts(l, "Continue? ["))
                b.shapes.mark(Shape::TOOL_WORDS);
        }
        else if (column_header(l, ascii))
            bad(file, no, give_the_block("this is i2cdetect's map of the addresses that answer on the bus (its "
                                         "header has no ASCII column), not a block"));
        else if (grid_row(l, off, rest)) {
            if (has(rest, "--") || has(rest, "UU"))
                bad(file, no, give_the_block("this is i2cdetect's map of the addresses that answer on the bus "
                                             "(-- for none, UU for one a driver holds), not a block"));
            if (g.rows++ == 0)
                g.first_row = no;
            g.has_xx |= has(l, " XX");
        }
    }
}

// ---- i2cdump's grid.

// i2cdump prints a row as 16 cells of "hh " (blank for a byte it does not
// show), three blanks and the ASCII column. In block mode (s) the ASCII
// column stops right after the block's last byte. In byte mode, a register
// range (-r) that ends inside a row leaves that row's cells past its end
// blank and its ASCII column too, one blank each: the row is 16 characters
// wide all the same. So a short last row tells the two apart by its
// width; a grid of full rows is printed alike by both (-r 0x00-0x1f and a
// block of 32 bytes), and then it can only be said. A terminal's copy may
// pad every row with blanks to its width, and then the width tells
// nothing either.
constexpr size_t CELLS = 16 * 3, GAP = 3, ROW = CELLS + GAP + 16;

void judge_last_row(Block &b, std::string_view row, size_t cells, bool padded, const std::string &file, size_t line)
{
    char range[32];
    snprintf(range, sizeof range, "-r 0x00-0x%02zx", b.bytes.size() - 1);
    const std::string read_it = "If it was a range, read the block itself: fsbcheck --help tells how.";
    if (cells == 16) {
        b.shapes.mark(Shape::FULL_ROWS);
        b.doubt = std::string("i2cdump's byte mode over a register range (") + range +
                  ") prints a grid of full rows just like this; it is taken as the block it would be in block mode. "
                  "If it was such a range, read the block itself: fsbcheck --help tells how.";
        return;
    }
    if (padded || row.size() > ROW) {
        b.shapes.mark(Shape::PADDED_ROWS);
        b.doubt = "the rows are padded with blanks past i2cdump's ASCII column (a terminal's copy), so a register "
                  "range (i2cdump " + std::string(range) + ") cannot be told from a block; it is taken as a block. " +
                  read_it;
        return;
    }
    if (row.size() == ROW)
        bad(file, line, give_the_block(std::string("this dump covers a range of registers (i2cdump ") + range +
                                       "): its last row's ASCII column runs on in blanks past the last byte, as "
                                       "byte mode leaves it; a block-mode dump's stops at the block's end"));
    if (row.size() != CELLS + GAP + cells)
        b.shapes.mark(Shape::NO_ASCII_COLUMN), b.doubt = "the last row has no ASCII column as i2cdump prints it, so a register range (i2cdump " +
                  std::string(range) + ") cannot be told from a block; it is taken as a block. " + read_it;
}

void read_grid(const Text &t, Block &b, const Grid &g)
{
    const std::string &file = t.file;
    std::string_view last_row; // the last row of the grid, past its offset
    size_t last_row_line = 0, last_row_start = 0;
    bool padded = false; // a full row runs on in blanks past its ASCII column
    for (size_t i = 0; i < t.lines.size(); i++) {
        const std::string_view l = t.lines[i];
        unsigned off;
        std::string_view rest;
        if (t.kind[i] != Kind::Data || !grid_row(l, off, rest))
            continue;
        const size_t no = i + 1;
        const std::string row(l.substr(0, 2)); // hex digits
        if (off == 0)
            b.reads.push_back(no); // a grid starts at row 00
        // A range dump (-r) starts past offset 0, or leaves the cells
        // before its first register blank.
        if (b.bytes.empty() && (off != 0 || starts(rest, "  ")))
            bad(file, no, give_the_block(std::string("this dump covers a range of registers (i2cdump -r), "
                                                     "not a block") +
                                         (g.has_xx ? ", and its XX cells mark bytes i2cdump could not read" : "") +
                                         "; block mode takes no range"));
        if (b.reads.size() > 1)
            return; // two grids: the weighing says so
        if (off != b.bytes.size()) {
            char want[16];
            snprintf(want, sizeof want, "%02zx", b.bytes.size());
            bad(file, no, "row " + row + ": expected the row at offset " + want);
        }
        last_row = rest;
        last_row_line = no;
        last_row_start = b.bytes.size();
        for (size_t j = 0; j < 16; j++) {
            std::string_view cell = rest.substr(std::min(rest.size(), 3 * j), 2);
            if (cell.empty() || cell[0] == ' ')
                break;
            // Each cell is followed by its blank: "hh ".
            if (rest.size() > 3 * j + 2 && rest[3 * j + 2] != ' ')
                bad(file, no, "row " + row + ", column " + std::to_string(j) +
                                  ": expected a byte of two hex digits and a blank, found " +
                                  quote(rest.substr(3 * j, 3)));
            if (cell == "XX") {
                const std::string where = "row " + row + ", column " + std::to_string(j) +
                                          ": XX is i2cdump's mark for a byte it could not read";
                if (g.rows == 16)
                    bad(file, no, give_the_block(where + ", and this is a byte-mode dump (all 256 registers, "
                                                         "one read each)"));
                bad(file, no, where + ", so this is no whole block; a block-mode dump shows none (it reads "
                                      "the block at once, or reports that the read failed): read it with " +
                                      block_commands());
            }
            unsigned v;
            if (cell.size() != 2 || !hex_byte(cell, v))
                bad(file, no, "row " + row + ", column " + std::to_string(j) +
                                  ": expected a byte of two hex digits, found " + quote(cell));
            b.bytes.push_back(uint8_t(v));
        }
        padded |= b.bytes.size() - last_row_start == 16 && rest.size() > ROW &&
                  without_trailing_blanks(rest).size() < rest.size();
    }
    if (b.bytes.empty())
        return;
    b.format = "i2cdump's SMBus block mode";
    b.shapes.mark(Shape::GRID);
    // Sixteen full rows are all 256 registers: byte mode (or I2C block
    // mode), which the header lines, when kept, would have said. A grid's
    // rows run at most to offset F0, so only this one holds more than 255.
    if (g.rows == 16 && b.bytes.size() == 256)
        bad(file, g.first_row, give_the_block("this dump holds all 256 registers, as i2cdump's byte mode reads them"));
    if (g.rows < 16)
        judge_last_row(b, last_row, b.bytes.size() - last_row_start, padded, file, last_row_line);
}

// ---- i2cget's line and hex by hand.

// i2cget's line of a block as it prints it: "0x65 0xd3 ...", each byte
// as 0x and two small hex digits, one blank between.
bool i2cget_line(std::string_view l)
{
    l = without_trailing_blanks(l);
    std::vector<std::string_view> w = words(l);
    if (w.empty())
        return false;
    for (std::string_view t : w)
        if (t.size() != 4 || t[0] != '0' || t[1] != 'x' || hex_digit(t[2]) < 0 || hex_digit(t[3]) < 0 ||
            (t[2] >= 'A' && t[2] <= 'F') || (t[3] >= 'A' && t[3] <= 'F'))
            return false;
    return l.size() == 5 * w.size() - 1;
}

// The bytes of hex lines: blanks or commas between, 0x before them or not.
void read_hex(const Text &t, Block &b, const std::vector<size_t> &lines)
{
    for (size_t i : lines) {
        const size_t no = i + 1;
        std::string s(t.lines[i]);
        for (char &c : s)
            if (c == ',')
                c = ' ', b.shapes.mark(Shape::HEX_COMMAS);
        const std::vector<std::string_view> toks = words(s);
        for (size_t k = 0; k < toks.size(); k++) {
            const std::string_view tok = toks[k];
            unsigned v;
            if (!hex_byte(tok, v))
                bad(t.file, no, "expected hex bytes such as 'a5' or '0xa5', found " + quote(tok));
            // One digit where the file stops without a line end: the copy
            // was cut inside a byte.
            const std::string_view digits = tok.size() > 2 && (tok[1] == 'x' || tok[1] == 'X') ? tok.substr(2) : tok;
            if (i + 1 == t.lines.size() && k + 1 == toks.size() && digits.size() == 1 && !t.whole.empty() &&
                t.whole.back() != '\n' && t.whole.back() != '\r' && s.back() == tok.back())
                b.cut_line = no;
            if (b.bytes.size() == 255)
                bad(t.file, no, "more than 255 bytes; an SMBus block holds at most 255");
            b.bytes.push_back(uint8_t(v));
        }
    }
}

void read_i2cget(const Text &t, Block &b, size_t line)
{
    read_hex(t, b, {line});
    // A lone byte is what i2cget's byte mode prints: where no header or
    // prompt says it read a block, it is no block.
    b.lone_byte = b.bytes.size() == 1 && !b.block_mode_said && !b.cut_line;
    b.format = "i2cget's SMBus block mode";
    b.shapes.mark(Shape::I2CGET_LINE);
}

} // namespace

Block parse_block(std::string_view text, const std::string &file, unsigned tab)
{
    Block b;
    // What saving or copying changed, before the readers see through it.
    if (text.find("\xC2\xA0") != std::string_view::npos)
        b.shapes.mark(Shape::NO_BREAK_SPACES);
    if (text.find('\t') != std::string_view::npos)
        b.shapes.mark(Shape::TABS);
    if (text.find("\r\n") != std::string_view::npos)
        b.shapes.mark(Shape::CR_LF);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        b.shapes.mark(Shape::BYTE_ORDER_MARK);
    const Printed printed(text, file, tab);
    Text t{printed.text, file, printed.lines, {}};
    t.kind.assign(t.lines.size(), Kind::Data);
    read_prompt(t, b);
    Grid g;
    read_words(t, b, g);

    // Which tool printed each line of data.
    std::vector<size_t> grid, i2cget, by_hand;
    for (size_t i = 0; i < t.lines.size(); i++) {
        const std::string_view l = t.lines[i];
        unsigned off;
        std::string_view rest;
        if (t.kind[i] != Kind::Data || l.find_first_not_of(" \t\f") == std::string_view::npos)
            continue;
        if (g.rows > 0 && grid_row(l, off, rest))
            grid.push_back(i);
        else if (i2cget_line(l))
            i2cget.push_back(i);
        else
            by_hand.push_back(i);
    }
    // The tools print one read a run: each of i2cget's lines is one, a
    // grid is one, and hex written by hand is one however many lines it
    // takes (i2cget's line among them).
    const size_t plain = i2cget.size() + by_hand.size();
    if (i2cget.size() > 1) {
        for (size_t i : i2cget)
            b.reads.push_back(i + 1);
        return b;
    }
    const size_t first_data = std::min(grid.empty() ? SIZE_MAX : grid[0],
                                       std::min(i2cget.empty() ? SIZE_MAX : i2cget[0],
                                                by_hand.empty() ? SIZE_MAX : by_hand[0]));
    if (!grid.empty() && plain) {
        b.reads.push_back(grid[0] + 1);
        b.reads.push_back((i2cget.empty() ? by_hand[0] : std::min(i2cget[0], by_hand.empty() ? SIZE_MAX : by_hand[0])) + 1);
        return b;
    }
    if ((b.failed || b.zero_count) && first_data != SIZE_MAX) {
        b.reads.push_back(first_data + 1);
        return b;
    }
    if (!grid.empty())
        read_grid(t, b, g);
    else if (i2cget.size() == 1 && by_hand.empty())
        read_i2cget(t, b, i2cget[0]), b.reads.push_back(i2cget[0] + 1);
    else if (plain) {
        std::vector<size_t> lines = i2cget;
        lines.insert(lines.end(), by_hand.begin(), by_hand.end());
        std::sort(lines.begin(), lines.end());
        read_hex(t, b, lines);
        b.format = "hex";
        b.shapes.mark(Shape::HEX);
        b.reads.push_back(lines[0] + 1);
    }
    if (b.reads.size() > 1 || b.cut_line || b.failed || b.zero_count)
        return b; // the weighing says what it is
    if (b.bytes.empty())
        bad(file, 0, "no bytes in it (an empty file: the read's error went to the terminal, not the file?); "
                     "save the block with " + block_commands());
    // A first byte that counts the bytes after it is the count that an I2C
    // block read keeps in front (i2cget's i mode, 32 bytes unless told),
    // or a copy that took it along; where the tool's words say it made an
    // SMBus block read, the count is not among the bytes.
    const size_t n = b.bytes.size();
    b.count_first = !b.block_mode_said && n >= 2 && (b.bytes[0] == n - 1 || (n == 32 && b.bytes[0] >= 7 && b.bytes[0] < 32));
    if (b.count_first)
        b.shapes.mark(Shape::COUNT_FIRST);
    return b;
}

} // namespace check

/*
 * Turns the bytes of a saved dump into lines and words for parsers to work on, and puts paths,
 * bytes and numbers into printable form for messages. Input passes from raw bytes to text with its
 * tabs and no-break spaces made blanks, then to lines, and a terminal's prompts are then used to
 * find the part the tool printed. Lines and words are views into the text they came from, so that
 * text must outlive them unmoved. Input that is refused outright leaves as a thrown InputError,
 * while the small parsers return false and let the caller decide.
 */
#include "check/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>

namespace check {

std::string InputError::text() const
{
    std::string where = file;
    if (line)
        where += (where.empty() ? "line " : ":") + std::to_string(line);
    return where.empty() ? what : where + ": " + what;
}

void bad(const std::string &file, size_t line, const std::string &what)
{
    // Callers rely on this never returning: they go on to use the input without a check of their
    // own.
    throw InputError{file, line, what};
}

void refuse(const std::string &what)
{
    throw InputError{"", 0, what};
}

std::string read_text(const std::string &path, std::istream &in)
{
    const std::string file = shown_file(path);
    std::string text;
    auto read = [&](std::istream &from) {
        char buf[65536];
        // The last block is usually short, which makes read() fail though bytes came; gcount()
        // keeps that tail. The call after it gets nothing and ends the loop.
        while (from.read(buf, sizeof buf) || from.gcount() > 0) {
            text.append(buf, size_t(from.gcount()));
            if (text.size() > DUMP_BYTES_MAX)
                bad(file, 0, "over 16 MB; no dump fsbcheck reads is nearly as long");
        }
    };
    if (path == "-") {
        read(in);
        return text;
    }
    // With an error code, is_directory returns false for a missing path instead of throwing, so
    // the open below reports the reason.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        bad(file, 0, "a folder, not a file");
    std::ifstream f(path, std::ios::binary);
    if (!f)
        bad(file, 0, std::string("cannot read it: ") + std::strerror(errno));
    read(f);
    return text;
}

std::vector<std::string_view> lines_of(std::string_view text, const std::string &file)
{
    // UTF-16 puts a NUL beside every ASCII character, before it (big-endian)
    // or after it; a Windows editor starts it with a byte-order mark FF FE
    // (or FE FF).
    const bool bom16 = text.size() >= 2 && ((uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) ||
                                            (uint8_t(text[0]) == 0xFE && uint8_t(text[1]) == 0xFF));
    // Catches UTF-16 saved without its mark: a NUL in each of the first two byte pairs. This must
    // come before the control-byte test below, which would call the same file binary.
    const bool nul_pairs = text.size() >= 4 && (text[1] == 0 || text[0] == 0) && (text[3] == 0 || text[2] == 0);
    if (bom16 || nul_pairs)
        bad(file, 0, "this is UTF-16 text, as a Windows editor may save it; save it as plain text "
                     "(UTF-8 or ASCII), or copy the dump as the Linux tool wrote it");
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    std::vector<std::string_view> out;
    size_t line = 1;
    for (size_t at = 0; at < text.size(); line++) {
        // A CR LF pair ends one line, and a lone CR or LF ends one too: "a\r\n\nb" gives "a", ""
        // and "b". A final line end adds no empty line after it.
        size_t end = text.find_first_of("\r\n", at);
        std::string_view l = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (end == std::string_view::npos)
            at = text.size();
        else
            at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        for (size_t i = 0; i < l.size(); i++) {
            uint8_t c = uint8_t(l[i]);
            if (c < 0x20 && c != '\t' && c != '\f')
                bad(file, line, "column " + std::to_string(i + 1) + " holds the byte " + quote(l.substr(i, 1)) +
                                    ", which no Linux tool prints: this is no text dump (a binary file?)");
        }
        out.push_back(l);
    }
    return out;
}

// The lines are views into the member `text`, so `text` must be initialised first, which means
// declared before `lines`.
Printed::Printed(std::string_view raw, const std::string &file, unsigned tab)
    : text(as_printed(raw, tab)), lines(lines_of(text, file))
{
}

std::string editors_tabs(unsigned tab)
{
    return "its tabs read as " + std::to_string(tab) + " columns wide, an editor's (at 8 the file reads as no tool "
           "prints it)";
}

std::string as_printed(std::string_view text, unsigned tab)
{
    std::string out;
    out.reserve(text.size());
    size_t column = 0;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        // The no-break space is two bytes in UTF-8 but one column on screen. One blank replaces
        // both, or all that follows would stand a column too far right.
        if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            out += ' ', column++, i++;
        } else if (c == '\t') {
            // A tab gives at least one blank and stops at the next multiple of `tab`, which must
            // not be 0. At width 8, column 3 gets five blanks and column 8 gets eight.
            do
                out += ' ';
            while (++column % tab);
        } else {
            out += c;
            column = c == '\n' || c == '\r' ? 0 : column + 1;
        }
    }
    return out;
}

namespace {

bool prompt_word(std::string_view w)
{
    const char last = w.empty() ? 0 : w.back();
    if (last != '$' && last != '#' && last != '%' && last != '>')
        return false;
    // A lone mark such as "$" will do; a longer word must also hold one of these characters. So
    // "me@host:~$" is a prompt and "50%" is not.
    return w.size() == 1 || w.find_first_of("@:~") != std::string_view::npos;
}

} // namespace

bool prompt_line(std::string_view l, std::vector<std::string_view> &command)
{
    std::vector<std::string_view> w = words(l);
    // The blank test refuses indented lines. It comes last because only a line with a word in it
    // surely has an l[0]. On false, `command` is left as it was.
    if (w.empty() || !prompt_word(w[0]) || blank(l[0]))
        return false;
    command.assign(w.begin() + 1, w.end());
    if (!command.empty() && command[0] == "sudo")
        command.erase(command.begin());
    return true;
}

std::string_view tool_of(const std::vector<std::string_view> &command)
{
    if (command.empty())
        return {};
    std::string_view t = command[0];
    return t.substr(t.rfind('/') == std::string_view::npos ? 0 : t.rfind('/') + 1);
}

std::string joined(const std::vector<std::string_view> &command)
{
    std::string out;
    for (std::string_view w : command)
        out += (out.empty() ? "" : " ") + std::string(w);
    return out;
}

bool sudo_password_line(std::string_view l)
{
    return starts(l, "[sudo] password for ") || starts(l, "Password:");
}

namespace {

// The command names `tool`, as a word or a path's last part.
bool names(const std::vector<std::string_view> &command, std::string_view tool)
{
    for (std::string_view w : command)
        if (w == tool || (w.size() > tool.size() && w.substr(w.size() - tool.size()) == tool &&
                          w[w.size() - tool.size() - 1] == '/'))
            return true;
    return false;
}

} // namespace

Copy terminal_copy(const std::vector<std::string_view> &lines, const std::string &file, std::string_view tool)
{
    Copy c;
    // The copy runs from `from` up to but not including `to`, both counted from 0, while notes and
    // errors count lines from 1. Until a second prompt is found, `to` stays at the end.
    c.to = lines.size();
    std::vector<std::string_view> command;
    size_t at = 0;
    while (at < lines.size() && words(lines[at]).empty())
        at++;
    // Only a prompt that opens the file frames it: lines before it would be
    // another command's output, for the reader to refuse.
    if (at == lines.size() || !prompt_line(lines[at], command))
        return c;
    // Joined now because the loop below reuses `command` for later prompts.
    const std::string shown = joined(command);
    c.notes.push_back("the prompt on line " + std::to_string(at + 1) + (shown.empty() ? "" : " and its command " + quote(shown)));
    c.from = at + 1;
    // One increment serves twice: the index after this line is also this line's number counted
    // from 1.
    while (c.from < lines.size() && sudo_password_line(lines[c.from]))
        c.notes.push_back("sudo's password line " + std::to_string(++c.from));
    for (size_t i = c.from; i < lines.size(); i++) {
        if (!prompt_line(lines[i], command))
            continue;
        // Only the first later prompt sets the end, but the scan goes on, since a prompt further
        // down may run the tool again.
        if (c.to == lines.size()) {
            c.to = i;
            c.notes.push_back("all from the next prompt (line " + std::to_string(i + 1) + ") on");
        }
        if (names(command, tool))
            bad(file, i + 1, "the command at this prompt prints " + std::string(tool) + " again: two copies in one "
                             "file, and which is the board's cannot be told; send the output of one run");
    }
    return c;
}

namespace {

// Each byte as shown: itself, or \xNN for a control byte, DEL and
// anything past ASCII.
std::string shown_byte(char c)
{
    // Where char is signed, a byte past ASCII would be negative and print as eight hex digits
    // without this cast.
    const uint8_t u = uint8_t(c);
    if (u >= 0x20 && u < 0x7F)
        return std::string(1, c);
    char buf[8];
    snprintf(buf, sizeof buf, "\\x%02X", u);
    return buf;
}

} // namespace

std::string shown_name(std::string_view name, size_t max)
{
    // `max` characters as shown, an escape's four included.
    std::string out;
    for (char c : name) {
        const std::string b = shown_byte(c);
        // The dots come on top of `max`, and an escape goes in whole or not at all: with `max` 5,
        // "ab" and a byte 01 give "ab...", as the escape would make six.
        if (out.size() + b.size() > max) {
            out += "...";
            break;
        }
        out += b;
    }
    return out;
}

std::string quote(std::string_view s)
{
    std::string out(1, '\'');
    out += shown_name(s, QUOTE_MAX);
    out += '\'';
    return out;
}

std::string shown_file(std::string_view path)
{
    if (path == "-")
        return "standard input";
    std::string out;
    for (char c : path)
        out += shown_byte(c);
    if (out.size() <= FILE_SHOWN_MAX)
        return out;
    // Cut where no escape is split: the bytes of the end that fit.
    size_t from = path.size(), shown = 0;
    // Walks back from the end, so the file's own name survives a long path. Three characters are
    // held back for the dots, which keeps the result within FILE_SHOWN_MAX.
    while (from > 0 && shown + shown_byte(path[from - 1]).size() <= FILE_SHOWN_MAX - 3)
        shown += shown_byte(path[--from]).size();
    std::string cut = "...";
    for (size_t i = from; i < path.size(); i++)
        cut += shown_byte(path[i]);
    return cut;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hex_number(std::string_view t, size_t digits, unsigned long &v)
{
    // The limit on digits keeps the shifts from overflowing, so `digits` should be at most 8,
    // which any unsigned long holds. On a bad digit `v` is left partly built.
    if (t.empty() || t.size() > digits)
        return false;
    v = 0;
    for (char c : t) {
        int d = hex_digit(c);
        if (d < 0)
            return false;
        v = v << 4 | unsigned(d);
    }
    return true;
}

bool hex_byte(std::string_view t, unsigned &v)
{
    // A bare "0x" keeps its prefix and then fails on the x. "5" and "0x5" both give 5, "0x123" is
    // refused, and `v` changes only on success.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t.remove_prefix(2);
    unsigned long n;
    if (!hex_number(t, 2, n))
        return false;
    v = unsigned(n);
    return true;
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\f';
}

std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        while (i < s.size() && blank(s[i]))
            i++;
        size_t start = i;
        while (i < s.size() && !blank(s[i]))
            i++;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

bool starts(std::string_view s, std::string_view with)
{
    return s.substr(0, with.size()) == with;
}

bool has(std::string_view s, std::string_view what)
{
    return s.find(what) != std::string_view::npos;
}

std::string hex(unsigned v, int digits)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

std::string ports(unsigned lo, unsigned hi)
{
    char buf[24];
    if (lo == hi)
        snprintf(buf, sizeof buf, "%04X", lo);
    else
        snprintf(buf, sizeof buf, "%04X-%04X", lo, hi);
    return buf;
}

std::string bdf(unsigned dev, unsigned fn)
{
    char buf[16];
    snprintf(buf, sizeof buf, "00:%02x.%u", dev & 0xFF, fn & 7);
    return buf;
}

std::string function_name(unsigned dev, unsigned fn)
{
    return "0000:" + bdf(dev, fn);
}

bool function_named(std::string_view n, unsigned &at)
{
    unsigned long dev;
    // The length is tested first, so the fixed positions after it exist.
    if (n.size() != 12 || n.substr(0, 8) != "0000:00:" || !hex_number(n.substr(8, 2), 2, dev) || n[10] != '.' || n[11] < '0' || n[11] > '7')
        return false;
    // The function takes the low three bits and the device those above: "0000:00:1f.3" gives 0x1F
    // << 3 | 3, which is 0xFB.
    at = unsigned(dev << 3) | unsigned(n[11] - '0');
    return true;
}

std::string wrapped(const std::string &text, const std::string &indent)
{
    std::string out, line = indent;
    for (std::string_view w : words(text)) {
        // A line breaks only once it holds a word, so a word too long for 79 columns gets a line
        // to itself with no empty one before it.
        if (line.size() > indent.size() && line.size() + 1 + w.size() > 79) {
            out += line + "\n";
            line = indent;
        }
        if (line.size() > indent.size())
            line += ' ';
        line += w;
    }
    return out + line + "\n";
}

} // namespace check

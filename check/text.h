// Text as fsbcheck reads and shows it: a dump read with a bound, told from
// a binary or UTF-16 file and cut into lines; the pieces of a complaint or
// a report (quotes, names, ports, registers) escaped and cut so that no
// file, path or owner name can move the cursor or run past a line. Judging
// and telling both use these; neither imports the other.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace check {

// Evidence that cannot be used: the file (as shown), the line (0: the file
// as a whole) and what is wrong there and what to run instead. fsbcheck
// refuses with it in one line.
struct InputError {
    std::string file;
    size_t line = 0;
    std::string what;
    std::string text() const; // "FILE:LINE: WHAT", as far as each is known
};

// `file` is taken as given: the callers pass a name already shown by
// shown_file().
[[noreturn]] void bad(const std::string &file, size_t line, const std::string &what);
[[noreturn]] void refuse(const std::string &what); // of no one file

enum : size_t {
    DUMP_BYTES_MAX = 16u << 20, // far more than lspci -xxxx of a full bus 0
    QUOTE_MAX = 40,             // of a piece of bad text in a complaint
    FILE_SHOWN_MAX = 100,       // of a file's path
    NAME_SHOWN_MAX = 40,        // of a name a port list or the kernel gives
};

// A dump's text: the file, or standard input for "-", read with a bound so
// that a device node or a stray path gives no endless stream.
std::string read_text(const std::string &path, std::istream &in);

// The file's lines, without their line ends (LF, CR LF, or a lone CR as
// old editors write). Refuses a text that no Linux tool prints: UTF-16 (as
// a Windows editor may save it), NULs or other binary bytes. A UTF-8
// byte-order mark is dropped.
std::vector<std::string_view> lines_of(std::string_view text, const std::string &file);

// A file's text as the tools printed it (as_printed, below) and its lines
// (lines_of), which point into it: what every reader reads.
struct Printed {
    std::string text;
    std::vector<std::string_view> lines;
    Printed(std::string_view raw, const std::string &file, unsigned tab = 8);
    Printed(const Printed &) = delete;
};

// The text as the tools printed it, where a copy changed its blanks: a
// web page's no-break spaces as blanks, an editor's tabs expanded to
// every `tab`th column again (the eighth, unless an editor's own width
// shows otherwise).
std::string as_printed(std::string_view text, unsigned tab = 8);

// A file read with its tabs every eighth column, as a terminal keeps
// them; where that reading fails and the text has tabs, with 4 and then 2
// columns, an editor's widths: the width that reads sets `tab`. Where
// every width fails, the eighth's failure is thrown.
template <class Read> auto read_at_editors_tabs(std::string_view text, unsigned &tab, Read read) -> decltype(read(8u))
{
    try {
        tab = 8;
        return read(8u);
    } catch (const InputError &) {
        if (text.find('\t') == std::string_view::npos)
            throw;
        for (unsigned width : {4u, 2u}) {
            try {
                tab = width;
                return read(width);
            } catch (const InputError &) {
            }
        }
        tab = 8;
        throw;
    }
}
// Said of such a file: "its tabs read as 4 columns wide, ...".
std::string editors_tabs(unsigned tab);

// A shell prompt and the command after it, sudo left out:
// "user@box:~$ sudo lspci -xxx", "# i2cdump -y 0 0x69 s".
bool prompt_line(std::string_view l, std::vector<std::string_view> &command);
// The name of the command's program, without its folder.
std::string_view tool_of(const std::vector<std::string_view> &command);
// The command's words as one text, a blank between.
std::string joined(const std::vector<std::string_view> &command);
// sudo's question for the password: "[sudo] password for alice:".
bool sudo_password_line(std::string_view l);

// A terminal's copy of a dump: the lines from the prompt whose command
// printed it, past sudo's question, to the next prompt, [from, to); and
// what was left out, in words. A file with no prompt is the dump whole.
// A later prompt whose command names `tool` again ("lspci",
// "/proc/ioports") is refused: two copies in one file.
struct Copy {
    size_t from = 0, to = 0;
    std::vector<std::string> notes;
};
Copy terminal_copy(const std::vector<std::string_view> &lines, const std::string &file, std::string_view tool);

// A piece of bad text for a complaint: at most QUOTE_MAX characters as
// shown, anything unprintable as \xNN, cut with "...", in quotes.
std::string quote(std::string_view s);
// A name as shown: unprintable bytes as \xNN, at most `max` characters,
// cut with "..." at its end.
std::string shown_name(std::string_view name, size_t max = NAME_SHOWN_MAX);
// A file's path as shown: "standard input" for "-"; escaped as a name, and
// a long one cut at its start, where a path says the least.
std::string shown_file(std::string_view path);

// Hex digits and their value: -1 for a character that is none.
int hex_digit(char c);
// A byte of one or two hex digits, 0x before them or not: "a5", "0xA5".
bool hex_byte(std::string_view t, unsigned &v);
// All of `t` as hex, at most `digits` of them (and at least one).
bool hex_number(std::string_view t, size_t digits, unsigned long &v);

// Whitespace-separated words.
std::vector<std::string_view> words(std::string_view s);
bool blank(char c);
bool starts(std::string_view s, std::string_view with);
bool has(std::string_view s, std::string_view what);

// "0x5000" (digits wide), "5000-5007" or "00EB", "00:03.0".
std::string hex(unsigned v, int digits);
std::string ports(unsigned lo, unsigned hi);
std::string bdf(unsigned dev, unsigned fn = 0);
// A function of domain 0's bus 0 as sysfs and the port list name it,
// "0000:00:03.0"; and such a name read back (dev << 3 | fn).
std::string function_name(unsigned dev, unsigned fn);
bool function_named(std::string_view name, unsigned &at);

// A text wrapped to lines of at most 79 columns, each after `indent`.
std::string wrapped(const std::string &text, const std::string &indent);

} // namespace check

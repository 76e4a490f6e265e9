// A dump as text: read with a bound, told from a binary or UTF-16 file,
// cut into lines, and quoted in a complaint no longer than a line. Dumps
// come from forums and mail; none of this may crash or flood the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace check {

// Input that is not what it should be: a one-line message that names the
// file, the line and what was expected there.
struct InputError {
    std::string message;
};

[[noreturn]] void bad(const std::string &file, size_t line, const std::string &what);

enum : size_t {
    DUMP_BYTES_MAX = 16u << 20, // far more than lspci -xxxx of a full bus 0
    QUOTE_MAX = 40,             // of a piece of bad text in a complaint
};

// The file's lines, without their CR LF or LF. Refuses a text that no
// Linux tool prints: UTF-16 (as a Windows editor may save it), NULs or
// other binary bytes. A UTF-8 byte-order mark is dropped.
std::vector<std::string_view> lines_of(std::string_view text, const std::string &file);

// A piece of bad text for a complaint: at most QUOTE_MAX characters as
// shown, anything unprintable as \xNN, cut with "...".
std::string quote(std::string_view s);

// Hex digits and their value: -1 for a character that is none.
int hex_digit(char c);
// A byte of one or two hex digits, 0x before them or not: "a5", "0xA5".
bool hex_byte(std::string_view t, unsigned &v);
// All of `t` as hex, at most `digits` of them (and at least one).
bool hex_number(std::string_view t, size_t digits, unsigned long &v);

// Whitespace-separated words.
std::vector<std::string_view> words(std::string_view s);
bool blank(char c);

} // namespace check

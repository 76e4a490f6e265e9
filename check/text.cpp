#include "check/text.h"

#include <cstdio>
#include <cstring>

namespace check {

void bad(const std::string &file, size_t line, const std::string &what)
{
    throw InputError{file + (line ? ":" + std::to_string(line) : "") + ": " + what};
}

std::vector<std::string_view> lines_of(std::string_view text, const std::string &file)
{
    // UTF-16 puts a NUL beside every ASCII character; a Windows editor
    // starts it with a byte-order mark FF FE (or FE FF).
    const bool bom16 = text.size() >= 2 && ((uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) ||
                                            (uint8_t(text[0]) == 0xFE && uint8_t(text[1]) == 0xFF));
    const bool nul_pairs = text.size() >= 4 && (text[1] == 0 || text[0] == 0) && (text[3] == 0 || text[2] == 0);
    if (bom16 || nul_pairs)
        bad(file, 0, "this is UTF-16 text, as a Windows editor may save it; save it as plain text "
                     "(UTF-8 or ASCII), or copy the dump as the Linux tool wrote it");
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    std::vector<std::string_view> out;
    size_t line = 1;
    for (size_t at = 0; at < text.size(); line++) {
        size_t nl = text.find('\n', at);
        std::string_view l = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        at = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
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

std::string quote(std::string_view s)
{
    // QUOTE_MAX characters as shown, an escape's four included.
    std::string out;
    for (char c : s) {
        uint8_t u = uint8_t(c);
        char shown[8] = {c, 0};
        if (u < 0x20 || u >= 0x7F)
            snprintf(shown, sizeof shown, "\\x%02X", u);
        if (out.size() + strlen(shown) > QUOTE_MAX) {
            out += "...";
            break;
        }
        out += shown;
    }
    return "'" + out + "'";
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

} // namespace check

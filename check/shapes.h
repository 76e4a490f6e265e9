// The shapes of a block file that the readers take: the tools' own texts,
// and what saving or copying them may add or change. Each reader marks
// the shapes it met in the file it read; the table of block shapes in
// docs/fsbcheck.md names every one, and the tests hold the two together
// (a shape the readers take is one the table tells).
#pragma once

#include <cstdint>

namespace check {

enum class Shape : uint8_t {
    GRID,            // i2cdump's grid of its block mode
    I2CGET_LINE,     // i2cget's line of its block mode
    HEX,             // bytes in hex by hand: 0x or not, either case, over lines
    HEX_COMMAS,      // ... with commas between them
    TOOL_WORDS,      // the tool's own lines around the block (its header, warning, column header)
    QUESTION,        // its "Continue? [Y/n]", kept where it ran without -y and was saved with 2>&1
    DEPRECATION,     // i2c-tools 4.3's note that i2cdump's block mode is deprecated
    READ_FAILED,     // the tool's report that the read failed: the probe's "Unknow"
    RETURN_CODE_0,   // i2cdump's "Block read failed, return code 0": a driver that reports no count
    PROMPT,          // a terminal's copy: the prompt that ran the tool, to the next prompt
    SUDO_PASSWORD,   // sudo's password line after that prompt
    FULL_ROWS,       // a grid of full rows, which a byte-mode range prints alike
    PADDED_ROWS,     // a grid padded with blanks to a terminal's width
    NO_ASCII_COLUMN, // a grid whose ASCII column is gone
    COUNT_FIRST,     // a first byte that counts the bytes after it
    NO_BREAK_SPACES, // a web page's no-break spaces for blanks
    TABS,            // an editor's tabs for blanks
    CR_LF,           // a DOS or Windows editor's line ends
    BYTE_ORDER_MARK, // UTF-8's byte-order mark in front
    COUNT
};

// Each shape's name, as the table and the JSON give it.
constexpr const char *SHAPE_NAMES[] = {
    "i2cdump-grid", "i2cget-line", "hex", "hex-commas", "tool-words", "question", "deprecation-note",
    "read-failed", "return-code-0", "prompt", "sudo-password", "full-rows", "padded-rows", "no-ascii-column",
    "count-first", "no-break-spaces", "tabs", "cr-lf", "byte-order-mark",
};
static_assert(sizeof SHAPE_NAMES / sizeof *SHAPE_NAMES == size_t(Shape::COUNT), "a name for every shape");

// The shapes met, one bit each.
struct Shapes {
    uint32_t bits = 0;
    void mark(Shape s) { bits |= 1u << unsigned(s); }
    bool has(Shape s) const { return bits >> unsigned(s) & 1; }
};
static_assert(size_t(Shape::COUNT) <= 32, "the shapes fit their bits");

} // namespace check

// Text for the help, the report and the refusal: a line built up piece by
// piece, then written whole.
#pragma once

#include <stdint.h>

// A value inside a text: a byte from 0x01 to 0x1F (never printable) that
// stands for one of the program's variables, printed as the table in
// format.cpp says. A text names them by these macros.
#define V_DEV3_ID "\x01"   // device 3's identity dword, 8 hex digits
#define V_SELECTOR "\x02"  // device 7's selector byte
#define V_BASE_DEV "\x03"  // device of the base register
#define V_BASE_REG "\x04"  // its register offset
#define V_BASE_RAW "\x05"  // the word it read
#define V_BASE "\x06"      // the base the probe takes
#define V_COUNT "\x07"     // the controller's byte count, decimal
#define V_RECEIVED "\x08"  // bytes received, decimal
#define V_BYTE "\x09"      // the block byte being shown
// 0x0A is the line end.
#define V_FSB_BYTE "\x0B"  // byte 6
#define V_NIBBLE "\x0C"    // its low nibble, one hex digit
#define V_ROOT "\x0D"      // the root interpreter's PSP
#define V_ENV_SEG "\x0E"   // its environment segment
#define V_ENV_SIZE "\x0F"  // the block's size, decimal
#define V_ENV_FREE "\x10"  // free bytes, decimal
#define V_REFUSED "\x11"   // the first word a refused command line held

// Shown by V_BASE_DEV, V_BYTE and V_ENV_FREE: the report sets them before
// the text that shows them.
extern uint8_t shown_dev, shown_byte;
extern uint16_t shown_free;
extern const char *refused_word;

// Appends a text to the line; each line end in it writes the line to
// standard output.
void fmt(const char *text);
// Ends the line and writes it to standard error instead.
void say_error();

// Text number n of a list of NUL-separated texts.
const char *nth_text(const char *list, uint8_t n);

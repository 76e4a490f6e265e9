// Text for the help, the result line, the report and the refusal, built
// up piece by piece on standard output.
#pragma once

#include <stdint.h>

// A value inside a text: a byte from 0x01 to 0x1F (never printable; 0x0A and
// 0x0D are the line end's) that stands for one of the program's variables,
// printed as the table in format.cpp says. A text names them by these
// macros.
#define V_DEV3_ID "\x01\x17" // device 3's identity dword, 8 hex digits
#define V_SELECTOR "\x02"   // device 7's selector byte
#define V_BASE_DEV "\x03"   // device of the base register
#define V_BASE_REG "\x04"   // its register offset
#define V_BASE_RAW "\x05"   // the word it read
#define V_BASE "\x06"       // the base the probe takes
#define V_COUNT "\x07"      // the controller's byte count, decimal
#define V_RECEIVED "\x08"   // bytes received, decimal
#define V_BYTE "\x09"       // the block byte being shown
// 0x0A is the line end.
#define V_FSB_BYTE "\x0B"   // byte 6
#define V_NIBBLE "\x0C"     // its low nibble, one hex digit
// 0x0D is the CR of the result line.
#define V_ENV_SEG "\x0E"    // its environment segment
#define V_ENV_SIZE "\x0F"   // the block's size, decimal
#define V_ENV_FREE "\x10"   // free bytes behind the list, decimal
#define V_REFUSED "\x11"    // the first word a refused command line held
#define V_ENV_NEED "\x12"   // what the entry needs of them, decimal
#define V_BASE_END "\x13"   // the controller's last port
#define V_BASE_ID "\x14\x18"    // identity dword of the base register's device
#define V_BASE_CLASS "\x15\x19" // its class code dword (register 08h)
#define V_STATUS "\x16"     // the outcome shown, as its exit status
#define V_ROOT "\x1A"       // the root interpreter's PSP
#define V_PROGRAM "\x1B"    // the program's own name: FSBPROBE, or the board program's

// A text of a list, chosen by a byte variable: a byte from 0x80 up, as the
// table in format.cpp says. The texts are 7-bit: no byte of theirs is one.
#define T_SELECTOR "\x80"  // device 7's line, on the second layout only
#define T_REASON "\x81"    // why the base is refused
#define T_ENDED "\x82"     // how the block read ended
#define T_BYTE6 "\x83"     // byte 6 and its nibble, or that it never came
#define T_VALUE "\x84"     // MBCLK's value for the outcome shown
#define T_FSB_MARK "\x85"  // " !" when that is Unknow
#define T_ENV_FAIL "\x86"  // why MBCLK was not stored
#define T_ENV_SIZES "\x87" // the block's size and free bytes, as far as measured
// And from here on, chosen by whether the byte is non-zero.
#define T_REFUSED "\x88"   // " refused: " and why, for a refused base
#define T_ENV "\x89"       // "stored", or "not stored: " and why
#define T_ENV_WHERE "\x8A" // where MBCLK went, once the root is known
#define T_WOULD "\x8B"     // what /D finds the probe would do

// The result line for the outcome shown, without its CR LF: "CPU FSB =
// 100MHz", "CPU FSB = 133MHz" or "CPU FSB = Unknow !", MBCLK's own word.
#define FSB_LINE "CPU FSB = " T_VALUE T_FSB_MARK

// Set by the report before the texts that show them.
extern uint8_t shown_dev, shown_byte, shown_status, shown_ended;
extern uint8_t base_why; // smb_base_refusal's answer for the base
extern uint16_t shown_port;
extern bool shown_fsb_byte, shown_root;
extern const char *refused_word;
extern const char *program_name; // "FSBPROBE"; a program that runs the probe's code over a board sets its own

// Writes a text to standard output, its values filled in.
void fmt(const char *text);

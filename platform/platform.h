// The whole face the probe's own code sees of the machine it runs on.
//
// Two implementations exist and the link picks one: platform/dos/ for the
// real-mode .COM, platform/sim/ for the host build over a simulated PC.
// Nothing here is virtual and nothing is reached through a pointer.
#pragma once

#include <stdint.h>

// x86 I/O port space: one access of exactly the stated width each.
uint8_t port_in8(uint16_t port);
uint16_t port_in16(uint16_t port);
uint32_t port_in32(uint16_t port);
void port_out8(uint16_t port, uint8_t value);
void port_out32(uint16_t port, uint32_t value);

// Maskable interrupts (CLI / STI).
void irq_disable();
void irq_enable();

// A short recovery pause between I/O accesses; touches no port.
void io_pause();

// Real-mode memory at segment:offset, little-endian words.
uint8_t far_read8(uint16_t seg, uint16_t off);
uint16_t far_read16(uint16_t seg, uint16_t off);
void far_write8(uint16_t seg, uint16_t off, uint8_t value);

// Segment of the running program's PSP (INT 21h function 51h).
uint16_t dos_current_psp();

// Blanks the text screen through the video BIOS and homes the cursor.
void clrscr();

// Standard output as a text-mode stream: a LF goes out as CR LF. On the
// console each line goes out at its LF; to a file the text waits for the
// exit (or for the buffer to fill).
void out_char(char c);

// From here on, out_char writes to standard error, each line at its LF. For
// a run that has written nothing before.
void out_to_stderr();

// A literal to standard output, all at once on the console; no
// conversions: the text is the whole format. And the same for standard
// error.
void printf(const char *text);
void eprint(const char *text);

// The command tail DOS left in the program's own PSP, up to its CR and
// never past the PSP's last byte, whatever its length byte says: a copy
// the caller may change, control bytes other than tab shown as '?'.
char *command_tail();

// The orderly end: flushes standard output, ends with this return code.
[[noreturn]] void exit(uint8_t status);

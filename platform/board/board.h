// A simulated board inside a DOS program: the probe linked against it (in
// place of platform/dos/ports.cpp) drives no real port at all. Device 3
// answers with device ID 0x1563 and the controller's base 0x0500 in its
// register 0x80; the controller is idle at once, ready at every poll and
// finished after the last byte. Used by FSBSIM.COM, which batch authors
// test with, and by the DOS tests' FSBTEST.COM.
#pragma once

#include <stdint.h>

// What the clock generator answers: byte 6 of its block, and how many
// bytes the block holds. Set before the probe runs.
extern uint8_t board_fsb_byte;
extern uint8_t board_count;

// Puts `rest` back into the program's PSP as its command tail, so that the
// probe reads only what the board's own front end did not take.
void board_set_tail(const char *rest);

// The probe's own main, built under this name for the board programs.
int fsbprobe_main();

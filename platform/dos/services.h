// The DOS and video BIOS calls that the C runtime in runtime.cpp is built
// on. platform/dos/services.cpp makes them with INT 21h and INT 10h; the
// host build answers them from the simulated PC.
#pragma once

#include <stdint.h>

// INT 21h AX=4400h: device information word of a handle (DX), 0 on error.
uint16_t dos_ioctl_info(uint16_t handle);
// INT 21h AH=40h: write; the count written is not checked.
void dos_write(uint16_t handle, const char *buf, uint16_t len);
// INT 21h AH=4Ch: end the process with a return code.
[[noreturn]] void dos_terminate(uint8_t status);

// INT 10h AH=08h: attribute of the cell under the cursor on a page.
uint8_t bios_read_attr(uint8_t page);
// INT 10h AH=06h AL=00h: blank rows 0..last_row, columns 0..last_col.
void bios_clear_window(uint8_t attr, uint8_t last_row, uint8_t last_col);
// INT 10h AH=02h: cursor on page 0 to row 0, column 0.
void bios_home_cursor(uint8_t page);

// Byte `off` of the running program's own PSP, which a .COM finds at DS:0.
uint8_t own_psp_byte(uint8_t off);

// Process start-up: what the runtime learns before main runs.
extern "C" void runtime_init();

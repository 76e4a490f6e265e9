// INT 21h and INT 10h. A BIOS may change the upper halves of 32-bit
// registers, and some video BIOSes destroy BP and DS while scrolling, so
// each call saves the segment registers and EBP itself and declares every
// other general register clobbered.
#include "platform/dos/services.h"
#include "platform/platform.h"

// The registers of a call, in and out. One set for the whole program: each
// caller sets what its function reads and takes what it returns, so a call
// site costs a few stores instead of a struct on the stack.
static struct {
    uint16_t ax, bx, cx, dx;
} r;

// One copy of the call for both interrupts. DOS reports an error by the
// carry flag, with an error code in AX and DX as the call left it: DX then
// reads 0, which every caller of a DX result takes as "nothing" (no device
// bit).
__attribute__((noinline)) static void soft_int(bool video)
{
    uint16_t si = video; // an in-out operand: the call may change ESI too
    asm volatile("pushl %%ebp\n\tpushw %%ds\n\tpushw %%es\n\t"
                 "testw %w4, %w4\n\t"
                 "jz 1f\n\t"
                 "int $0x10\n\t"
                 "jmp 2f\n"
                 "1:\tint $0x21\n\t"
                 "jnc 2f\n\t"
                 "xorw %%dx, %%dx\n"
                 "2:\tpopw %%es\n\tpopw %%ds\n\tpopl %%ebp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(si)
                 :
                 : "edi", "cc", "memory");
}

uint16_t dos_ioctl_info(uint16_t handle)
{
    r.ax = 0x4400;
    r.bx = handle;
    r.dx = 0;
    soft_int(false);
    return r.dx;
}

void dos_write(uint16_t handle, const char *buf, uint16_t len)
{
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = len;
    r.dx = (uint16_t)(uintptr_t)buf;
    soft_int(false);
}

void dos_terminate(uint8_t status)
{
    r.ax = (uint16_t)(0x4C00 | status);
    soft_int(false);
    __builtin_unreachable();
}

uint16_t dos_current_psp()
{
    r.ax = 0x5100;
    soft_int(false);
    return r.bx;
}

uint8_t bios_read_attr(uint8_t page)
{
    r.ax = 0x0800;
    r.bx = (uint16_t)(page << 8);
    soft_int(true);
    return (uint8_t)(r.ax >> 8);
}

void bios_clear_window(uint8_t attr, uint8_t last_row, uint8_t last_col)
{
    r.ax = 0x0600;
    r.bx = (uint16_t)(attr << 8);
    r.cx = 0x0000;
    r.dx = (uint16_t)(last_row << 8 | last_col);
    soft_int(true);
}

void bios_home_cursor(uint8_t page)
{
    r.ax = 0x0200;
    r.bx = (uint16_t)(page << 8);
    r.dx = 0x0000;
    soft_int(true);
}

// INT 21h and INT 10h. A BIOS may change the upper halves of 32-bit
// registers, and some video BIOSes destroy BP and DS while scrolling, so
// each call saves the segment registers and EBP itself and declares every
// other general register clobbered.
#include "platform/dos/services.h"
#include "platform/platform.h"

struct regs {
    uint16_t ax, bx, cx, dx;
};

// One copy of the call for both interrupts: the callers only fill in a
// struct. DOS reports an error by the carry flag, with an error code in AX
// and DX as the call left it: DX then reads 0, which every caller of a DX
// result takes as "nothing" (no device bit).
__attribute__((noinline)) static void soft_int(bool video, regs *r)
{
    uint16_t si = video; // an in-out operand: the call may change ESI too
    asm volatile("pushl %%ebp\n\tpushl %%ds\n\tpushl %%es\n\t"
                 "testw %w4, %w4\n\t"
                 "jz 1f\n\t"
                 "int $0x10\n\t"
                 "jmp 2f\n"
                 "1:\tint $0x21\n\t"
                 "jnc 2f\n\t"
                 "xorw %%dx, %%dx\n"
                 "2:\tpopl %%es\n\tpopl %%ds\n\tpopl %%ebp"
                 : "+a"(r->ax), "+b"(r->bx), "+c"(r->cx), "+d"(r->dx), "+S"(si)
                 :
                 : "edi", "cc", "memory");
}

static void int21(regs *r)
{
    soft_int(false, r);
}

static void int10(regs *r)
{
    soft_int(true, r);
}

uint16_t dos_ioctl_info(uint16_t handle)
{
    regs r = {0x4400, handle, 0, 0};
    int21(&r);
    return (uint16_t)r.dx;
}

void dos_write(uint16_t handle, const char *buf, uint16_t len)
{
    regs r = {0x4000, handle, len, (uint16_t)(uintptr_t)buf};
    int21(&r);
}

void dos_terminate(uint8_t status)
{
    regs r = {(uint16_t)(0x4C00 | status), 0, 0, 0};
    int21(&r);
    __builtin_unreachable();
}

uint16_t dos_current_psp()
{
    regs r = {0x5100, 0, 0, 0};
    int21(&r);
    return (uint16_t)r.bx;
}

uint8_t bios_read_attr(uint8_t page)
{
    regs r = {0x0800, (uint16_t)(page << 8), 0, 0};
    int10(&r);
    return (uint8_t)(r.ax >> 8);
}

void bios_clear_window(uint8_t attr, uint8_t last_row, uint8_t last_col)
{
    regs r = {0x0600, (uint16_t)(attr << 8), 0x0000, (uint16_t)(last_row << 8 | last_col)};
    int10(&r);
}

void bios_home_cursor()
{
    regs r = {0x0200, 0x0000, 0, 0x0000};
    int10(&r);
}

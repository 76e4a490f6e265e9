// INT 21h and INT 10h. A BIOS may change the upper halves of 32-bit
// registers, and some video BIOSes destroy BP and DS while scrolling, so
// each call saves the segment registers and EBP itself and declares every
// other general register clobbered.
#include "platform/dos/services.h"
#include "platform/platform.h"

struct regs {
    uint32_t ax, bx, cx, dx;
};

#define SOFT_INT(n)                                                                              \
    asm volatile("pushl %%ebp\n\tpushl %%ds\n\tpushl %%es\n\t"                                     \
                 "int $" #n "\n\t"                                                               \
                 "popl %%es\n\tpopl %%ds\n\tpopl %%ebp\n\t"                                         \
                 "jnc 1f\n\tmov $0, %%edx\n1:"                                                   \
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)                                \
                 :                                                                               \
                 : "esi", "edi", "cc", "memory")

// Carry set means failure; DX then reads 0, which every caller takes as
// "nothing" (no device bit, no PSP).
static regs int21(regs r)
{
    SOFT_INT(0x21);
    return r;
}

static regs int10(regs r)
{
    SOFT_INT(0x10);
    return r;
}

uint16_t dos_ioctl_info(uint16_t handle)
{
    return (uint16_t)int21({0x4400, handle, 0, 0}).dx;
}

void dos_write(uint16_t handle, const char *buf, uint16_t len)
{
    int21({0x4000, handle, len, (uint32_t)(uintptr_t)buf});
}

void dos_terminate(uint8_t status)
{
    int21({0x4C00u | status, 0, 0, 0});
    __builtin_unreachable();
}

uint16_t dos_current_psp()
{
    return (uint16_t)int21({0x5100, 0, 0, 0}).bx;
}

uint8_t bios_read_attr(uint8_t page)
{
    return (uint8_t)(int10({0x0800, (uint32_t)page << 8, 0, 0}).ax >> 8);
}

void bios_clear_window(uint8_t attr, uint8_t last_row, uint8_t last_col)
{
    int10({0x0600, (uint32_t)attr << 8, 0x0000, ((uint32_t)last_row << 8) | last_col});
}

void bios_home_cursor()
{
    int10({0x0200, 0x0000, 0, 0x0000});
}

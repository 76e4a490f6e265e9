// The interrupt flag, the recovery pause and far memory for real mode.
#include "platform/dos/services.h"
#include "platform/platform.h"

void irq_disable()
{
    asm volatile("cli" : : : "memory");
}

void irq_enable()
{
    asm volatile("sti" : : : "memory");
}

// Two short jumps: a few cycles and a flushed prefetch queue, no bus cycle.
void io_pause()
{
    asm volatile("jmp 1f\n1:\tjmp 2f\n2:");
}

// FS is ours: the compiler assumes DS = ES = SS and never touches FS, and it
// is loaded afresh for every access, so nothing may have changed it between.
// The offset goes in DI as a 16-bit address: no zero-extension and no
// address-size prefix, and it cannot run past the segment's end.
uint8_t far_read8(uint16_t seg, uint16_t off)
{
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%w2), %0" : "=q"(v) : "r"(seg), "D"(off));
    return v;
}

uint16_t far_read16(uint16_t seg, uint16_t off)
{
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%w2), %0" : "=r"(v) : "r"(seg), "D"(off));
    return v;
}

void far_write8(uint16_t seg, uint16_t off, uint8_t value)
{
    asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%w1)"
                 :
                 : "r"(seg), "D"(off), "q"(value)
                 : "memory");
}

// DS is the PSP's segment for the whole run of a .COM.
uint8_t own_psp_byte(uint8_t off)
{
    uint8_t v;
    asm("movb (%1), %0" : "=q"(v) : "r"((uint32_t)off) : "memory");
    return v;
}

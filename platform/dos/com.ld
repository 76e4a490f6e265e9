/* A flat .COM: one segment, loaded at offset 0x100 behind the PSP. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .image : {
        *(.text.start)
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
    }
    /* Static constructors would need running; the probe has none. */
    .ctors : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.ctors) == 0, "static constructors are not supported")

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /* Leave the stack at least 256 bytes below the segment's top. */
    ASSERT(__bss_end <= 0xFF00, "program image and data reach past 0xFF00")

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

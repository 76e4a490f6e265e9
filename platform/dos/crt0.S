// .COM start-up. DOS enters at CS:0100 with CS = DS = ES = SS and SP near
// the segment's top; the compiled code addresses the stack through ESP, so
// its upper half must be zero.
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        movzwl  %sp, %esp
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        calll   runtime_init
        calll   main
        // main ends the process itself; should it ever return, end it here.
        mov     $0x4C00, %ax
        int     $0x21
        .section .note.GNU-stack, "", @progbits

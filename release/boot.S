# The release floppy's boot sector. The floppy is a data floppy: booted
# from, it says so, waits for a key and hands over to the next boot device,
# instead of leaving the screen at "Booting from Floppy..." for ever.
# mformat -B fills in the BIOS parameter block at 03h-3Dh.
	.code16
	.intel_syntax noprefix
	.globl _start
_start:
	jmp short start
	nop
	.org 0x3E
start:
	cli
	xor ax, ax
	mov ds, ax
	mov ss, ax
	mov sp, 0x7C00
	sti
	cld
	mov si, offset message + 0x7C00
1:	lodsb
	test al, al
	jz 2f
	mov ah, 0x0E                 # teletype, page 0
	xor bx, bx
	int 0x10
	jmp 1b
2:	xor ah, ah                   # wait for a key
	int 0x16
	int 0x18                     # the next boot device
3:	hlt
	jmp 3b
message:
	.ascii "\r\nThis is the FSBPROBE data floppy, not a boot disk: there is no system\r\n"
	.ascii "on it to start. Boot DOS from another disk, then run A:\\FSBPROBE.\r\n"
	.asciz "Press a key to go on to the next boot device.\r\n"
	.org 510
	.word 0xAA55

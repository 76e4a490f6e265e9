# The few DOS services FSBPROBE.COM uses, on a floppy that the emulated
# board boots: the root command interpreter's PSP and environment, the
# program's own, their memory control blocks as DOS lays them, the .COM
# loaded at PSP:0100, and INT 21h functions 40h (write), 4400h (device
# information: the console), 51h and 62h (the PSP) and 4Ch (exit). The
# video BIOS is the emulator's own. Everything the program writes goes to
# the first serial port; at the exit the status and the root environment
# follow, and the isa-debug-exit port at F4h ends the emulator.
#
# The image: this boot sector, the rest of this code (sectors 2-3), the
# parameters (sector 4: the .COM's size as a word, the command tail's
# length and text) and the .COM (sectors 5 on).
	.code16
	.intel_syntax noprefix

	.set PARAMS, 0x8200          # sector 4, as loaded
	.set COM, 0x8400             # sectors 5 on
	.set ROOT_MCB, 0x0100        # the root interpreter: PSP, then environment
	.set ROOT_PSP, 0x0101
	.set ROOT_ENV_MCB, 0x0111
	.set ROOT_ENV, 0x0112
	.set ROOT_ENV_PARAS, 0x40    # 1024 bytes
	.set PROG_ENV_MCB, 0x0152
	.set PROG_ENV, 0x0153
	.set PROG_ENV_PARAS, 0x08
	.set PROG_MCB, 0x015B
	.set PROG_PSP, 0x015C
	.set MEM_TOP, 0xA000
	.set SERIAL, 0x3F8
	.set DEBUG_EXIT, 0xF4

	.globl _start
_start:
	ljmp 0, boot
boot:
	cli
	xor ax, ax
	mov ds, ax
	mov es, ax
	mov ss, ax
	mov sp, 0x7C00
	sti
	mov ax, 0x0211               # read 17 sectors: 2 to 18 of track 0, head 0
	mov cx, 0x0002
	xor dh, dh
	mov bx, 0x7E00
	int 0x13
	jnc stub
	mov si, offset no_read
	call puts
	jmp halt

	.org 510
	.word 0xAA55

# ---- sector 2 on: the DOS ---------------------------------------------
stub:
	cli
	mov word ptr [0x21 * 4], offset int21
	mov word ptr [0x21 * 4 + 2], 0
	sti

	# The memory control blocks and the two PSPs and environments.
	mov ax, ROOT_MCB
	mov bx, ROOT_PSP
	mov cx, 0x10
	mov dl, 'M'
	call mcb
	mov ax, ROOT_ENV_MCB
	mov cx, ROOT_ENV_PARAS
	call mcb
	mov ax, PROG_ENV_MCB
	mov bx, PROG_PSP
	mov cx, PROG_ENV_PARAS
	call mcb
	mov ax, PROG_MCB
	mov cx, MEM_TOP - PROG_PSP
	mov dl, 'Z'
	call mcb

	mov ax, ROOT_ENV
	mov cx, ROOT_ENV_PARAS * 16
	mov si, offset root_env
	mov bx, root_env_end - root_env
	call env
	mov ax, PROG_ENV
	mov cx, PROG_ENV_PARAS * 16
	mov si, offset prog_env
	mov bx, prog_env_end - prog_env
	call env

	mov ax, ROOT_PSP
	mov bx, ROOT_PSP
	mov dx, ROOT_ENV
	call psp
	mov ax, PROG_PSP
	mov bx, ROOT_PSP
	mov dx, PROG_ENV
	call psp

	# The command tail at 80h, with its CR.
	mov es, ax
	xor cx, cx
	mov cl, [PARAMS + 2]
	mov es:[0x80], cl
	mov si, PARAMS + 3
	mov di, 0x81
	rep movsb
	mov byte ptr es:[di], 0x0D

	# The .COM at PSP:0100, and a zero word on top of its stack.
	mov cx, [PARAMS]
	mov si, COM
	mov di, 0x100
	rep movsb
	cli
	mov ss, ax
	mov sp, 0xFFFE
	mov word ptr ss:[0xFFFE], 0
	mov ds, ax
	sti
	push ax
	push 0x100
	retf

# AX: the MCB's segment, BX its owner, CX its size in paragraphs, DL 'M'
# or 'Z'.
mcb:
	push es
	mov es, ax
	mov es:[0], dl
	mov es:[1], bx
	mov es:[3], cx
	xor di, di
1:	mov byte ptr es:[di + 5], 0
	inc di
	cmp di, 11
	jb 1b
	pop es
	ret

# AX: the environment's segment, CX its size in bytes, SI the text, BX its
# length; the rest zero.
env:
	push es
	mov es, ax
	xor di, di
	push cx
	xor al, al
	rep stosb
	pop cx
	mov cx, bx
	xor di, di
	rep movsb
	pop es
	ret

# AX: the PSP's segment, BX its parent, DX its environment.
psp:
	push es
	mov es, ax
	xor di, di
	mov cx, 0x100
	push ax
	xor al, al
	rep stosb
	pop ax
	mov word ptr es:[0], 0x20CD  # INT 20h
	mov word ptr es:[2], MEM_TOP
	mov es:[0x16], bx
	mov es:[0x2C], dx
	mov byte ptr es:[0x81], 0x0D
	pop es
	ret

# ---- INT 21h ----------------------------------------------------------
int21:
	cmp ah, 0x4C
	je exit
	cmp ah, 0x40
	je write
	cmp ax, 0x4400
	je ioctl
	cmp ah, 0x51
	je getpsp
	cmp ah, 0x62
	je getpsp
	push ax
	mov si, offset unserved
	call puts
	pop ax
	call puthex16
	mov al, 10
	call putc
	jmp halt

write:                               # BX handle, CX bytes at DS:DX
	push si
	push cx
	mov si, dx
	jcxz 2f
1:	lodsb
	call putc
	loop 1b
2:	pop cx
	pop si
	mov ax, cx
	jmp done

ioctl:
	mov dx, 0x80D3                   # the console, as DOS words it
	jmp done

getpsp:
	mov bx, PROG_PSP
done:
	push bp
	mov bp, sp
	and byte ptr [bp + 6], 0xFE      # carry clear
	pop bp
	iret

exit:
	mov bl, al
	mov si, offset status
	call puts
	mov al, bl
	call putdec
	mov si, offset env_line
	call puts
	mov ax, ROOT_ENV
	mov es, ax
	xor di, di
	xor bl, bl                       # the last byte was a zero
1:	cmp di, ROOT_ENV_PARAS * 16
	jae 3f
	mov al, es:[di]
	inc di
	test al, al
	jnz 2f
	test bl, bl
	jnz 3f
	mov bl, 1
	mov al, '|'
	call putc
	jmp 1b
2:	xor bl, bl
	call putc
	jmp 1b
3:	mov si, offset finished
	call puts
	xor al, al
	out DEBUG_EXIT, al
halt:
	cli
	hlt
	jmp halt

# ---- the serial port --------------------------------------------------
putc:
	push dx
	push ax
	mov dx, SERIAL + 5
1:	in al, dx
	test al, 0x20
	jz 1b
	pop ax
	mov dx, SERIAL
	out dx, al
	pop dx
	ret

puts:                                # CS:SI, zero-terminated
	push ax
1:	mov al, cs:[si]
	inc si
	test al, al
	jz 2f
	call putc
	jmp 1b
2:	pop ax
	ret

putdec:                              # AL, 0 to 255, without leading zeros
	push ax
	push cx
	push dx
	xor ah, ah
	mov cl, 10
	div cl                           # AL: AL / 10, AH: the units
	mov dl, ah
	xor ah, ah
	div cl                           # AL: hundreds, AH: tens
	mov dh, ah
	test al, al
	jz 1f
	add al, '0'
	call putc
	mov al, dh
	add al, '0'
	call putc
	jmp 2f
1:	test dh, dh
	jz 2f
	mov al, dh
	add al, '0'
	call putc
2:	mov al, dl
	add al, '0'
	call putc
	pop dx
	pop cx
	pop ax
	ret

puthex16:                            # AX
	push cx
	mov cx, 4
1:	rol ax, 4
	push ax
	and al, 0x0F
	add al, '0'
	cmp al, '9'
	jbe 2f
	add al, 7
2:	call putc
	pop ax
	loop 1b
	pop cx
	ret

no_read:	.asciz "=== the floppy could not be read\n"
unserved:	.asciz "\n=== INT 21h function not served: AX="
status:		.asciz "\r\n=== status "
env_line:	.asciz "\n=== env "
finished:	.asciz "\n=== done\n"
root_env:	.ascii "COMSPEC=A:\\COMMAND.COM\0PROMPT=$P$G\0\0"
root_env_end:
prog_env:	.ascii "COMSPEC=A:\\COMMAND.COM\0PROMPT=$P$G\0\0\1\0A:\\FSBPROBE.COM\0"
prog_env_end:

	.org 1536

// DOS's own memory structures, as far as the environment update reads them.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Program Segment Prefix: the 256-byte header in front of every process.
struct psp {
    uint8_t int20[2];         // 00 INT 20h
    uint16_t mem_top;         // 02 first segment past the program's memory
    uint8_t reserved04;       // 04
    uint8_t dos_call[5];      // 05 far call to the DOS dispatcher
    uint32_t int22;           // 0A terminate address
    uint32_t int23;           // 0E Ctrl-Break address
    uint32_t int24;           // 12 critical-error address
    uint16_t parent;          // 16 parent's PSP; a root interpreter names itself
    uint8_t handles[20];      // 18 job file table
    uint16_t env;             // 2C environment segment
    uint32_t ss_sp;           // 2E stack at the last DOS call
    uint16_t handle_count;    // 32
    uint32_t handle_table;    // 34
    uint32_t prev_psp;        // 38
    uint8_t reserved3c[20];   // 3C
    uint8_t int21_retf[3];    // 50 INT 21h, RETF
    uint8_t reserved53[9];    // 53
    uint8_t fcb1[16];         // 5C
    uint8_t fcb2[20];         // 6C
    uint8_t cmdline[128];     // 80 command tail: length, text, CR
} __attribute__((packed));
static_assert(sizeof(psp) == 0x100, "a PSP is 256 bytes");
static_assert(offsetof(psp, parent) == 0x16 && offsetof(psp, env) == 0x2C, "PSP fields");

// Memory control block: the paragraph in front of every DOS memory block.
struct mcb {
    uint8_t sig;        // 00 'M', or 'Z' for the chain's last block
    uint16_t owner;     // 01 owner's PSP, 0 when free
    uint16_t paras;     // 03 size in paragraphs, this one not counted
    uint8_t reserved[3]; // 05
    char name[8];       // 08 owner's program name (DOS 4 and later)
} __attribute__((packed));
static_assert(sizeof(mcb) == 16, "an MCB is one paragraph");
static_assert(offsetof(mcb, paras) == 3, "MCB size field");

enum : uint8_t {
    MCB_SIG_MORE = 'M',
    MCB_SIG_LAST = 'Z',
};

// A field of a structure at segment:0, read through the platform's far
// access: FAR_FIELD16(seg, psp, parent).
#define FAR_FIELD16(seg, type, field) far_read16((seg), offsetof(type, field))
#define FAR_FIELD8(seg, type, field) far_read8((seg), offsetof(type, field))

// The little C runtime the probe needs: text-mode standard output and
// error, the command tail, the orderly exit and the screen clear. No
// inline assembly here: it is built on services.h, so the host build runs
// this same code.
#include "platform/dos/services.h"
#include "platform/platform.h"

enum : uint16_t {
    STDOUT = 1,
    STDERR = 2,
    DEVINFO_CHAR_DEVICE = 0x0080, // bit 7 of the device information word
    STDOUT_BUFSIZE = 512,
};

// BIOS data area, segment 0x40.
enum : uint16_t {
    BDA_SEG = 0x0040,
    BDA_COLUMNS = 0x4A,     // word: text columns
    BDA_ACTIVE_PAGE = 0x62, // byte
    BDA_ROWS_M1 = 0x84,     // byte: rows - 1, kept by EGA and later; 0 before
    CGA_ROWS = 25,
    ATTR_BLINK = 0x80,
};

// Standard output's device bit: set for the console (or NUL), whose lines
// go out at once; clear for a file, whose text waits in the buffer.
static uint8_t stdout_device;
// Where the text goes: standard output, or standard error for a refusal.
static uint8_t out_handle = STDOUT;
static uint16_t stdout_fill;
static char stdout_buf[STDOUT_BUFSIZE];

// The PSP's command tail: a length byte at 80h, the text from 81h, a CR.
enum : uint8_t {
    PSP_TAIL_LEN = 0x80,
    PSP_TAIL = 0x81,
    TAIL_MAX = 0xFF - PSP_TAIL + 1, // what fits up to the PSP's last byte
};

static char tail[TAIL_MAX + 1];

void runtime_init()
{
    stdout_device = (uint8_t)(dos_ioctl_info(STDOUT) & DEVINFO_CHAR_DEVICE);
}

static void flush_to(uint16_t handle)
{
    if (stdout_fill)
        dos_write(handle, stdout_buf, stdout_fill);
    stdout_fill = 0;
}

static void stdout_flush()
{
    flush_to(out_handle);
}

static void stdout_put(char c)
{
    if (stdout_fill == STDOUT_BUFSIZE)
        stdout_flush();
    stdout_buf[stdout_fill++] = c;
}

static void put_char(char c)
{
    if (c == '\n')
        stdout_put('\r');
    stdout_put(c);
}

// On the console a line goes out as soon as it ends, in one call; to a
// file it waits in the buffer for the exit (or for the buffer to fill).
void out_char(char c)
{
    put_char(c);
    if (c == '\n' && stdout_device)
        stdout_flush();
}

// Standard error is never held: each line goes out at its end.
void out_to_stderr()
{
    out_handle = STDERR;
    stdout_device = DEVINFO_CHAR_DEVICE;
}

static void put_text(const char *text)
{
    while (*text)
        put_char(*text++);
}

void printf(const char *text)
{
    put_text(text);
    if (stdout_device)
        stdout_flush();
}

// Through the same buffer, emptied first: standard error is never held.
void eprint(const char *text)
{
    stdout_flush();
    put_text(text);
    flush_to(STDERR);
}

// A NUL in the copy could end the text early and hide what follows it, and
// a control byte shown back on the console could steer it (ANSI.SYS takes
// ESC sequences): each stands as '?'.
char *command_tail()
{
    uint8_t len = own_psp_byte(PSP_TAIL_LEN);
    if (len > TAIL_MAX)
        len = TAIL_MAX;
    uint8_t n = 0;
    for (; n < len; n++) {
        char c = (char)own_psp_byte(PSP_TAIL + n);
        if (c == '\r')
            break;
        tail[n] = (uint8_t)c < 0x20 && c != '\t' ? '?' : c;
    }
    tail[n] = 0;
    return tail;
}

void exit(uint8_t status)
{
    stdout_flush();
    dos_terminate(status);
}

// The screen is read only here, right before it is cleared: nothing has
// written to it since the start, and a run that never clears it (the help,
// a refused command line) then makes no video call at all.
void clrscr()
{
    // The page shown: its cursor cell gives the attribute, and its cursor
    // goes home.
    uint8_t page = far_read8(BDA_SEG, BDA_ACTIVE_PAGE);
    uint8_t clear_attr = bios_read_attr(page) & ~ATTR_BLINK;
    uint8_t screen_cols = (uint8_t)far_read16(BDA_SEG, BDA_COLUMNS);
    uint8_t rows_m1 = far_read8(BDA_SEG, BDA_ROWS_M1);
    uint8_t screen_rows = rows_m1 ? rows_m1 + 1 : CGA_ROWS;
    bios_clear_window(clear_attr, screen_rows - 1, screen_cols - 1);
    bios_home_cursor(page);
}

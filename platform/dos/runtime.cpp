// The little C runtime the probe needs: text-mode standard output, the
// orderly exit and the screen clear. No inline assembly here: it is built
// on services.h, so the host build runs this same code.
#include "platform/dos/services.h"
#include "platform/platform.h"

enum : uint16_t {
    STDOUT = 1,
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

static bool stdout_buffered;
static uint16_t stdout_fill;
static char stdout_buf[STDOUT_BUFSIZE];

static uint8_t clear_attr;
static uint8_t screen_rows;
static uint8_t screen_cols;

void runtime_init()
{
    stdout_buffered = !(dos_ioctl_info(STDOUT) & DEVINFO_CHAR_DEVICE);

    clear_attr = bios_read_attr(far_read8(BDA_SEG, BDA_ACTIVE_PAGE)) & ~ATTR_BLINK;
    screen_cols = (uint8_t)far_read16(BDA_SEG, BDA_COLUMNS);
    uint8_t rows_m1 = far_read8(BDA_SEG, BDA_ROWS_M1);
    screen_rows = rows_m1 ? rows_m1 + 1 : CGA_ROWS;
}

static void stdout_flush()
{
    if (stdout_fill)
        dos_write(STDOUT, stdout_buf, stdout_fill);
    stdout_fill = 0;
}

static void stdout_put(char c)
{
    if (stdout_fill == STDOUT_BUFSIZE)
        stdout_flush();
    stdout_buf[stdout_fill++] = c;
}

// On the console the text goes out as soon as it is written, in one call;
// to a file it waits in the buffer for the exit (or for the buffer to fill).
void printf(const char *text)
{
    for (; *text; text++) {
        if (*text == '\n')
            stdout_put('\r');
        stdout_put(*text);
    }
    if (!stdout_buffered)
        stdout_flush();
}

void exit(uint8_t status)
{
    stdout_flush();
    dos_terminate(status);
}

void clrscr()
{
    bios_clear_window(clear_attr, screen_rows - 1, screen_cols - 1);
    bios_home_cursor();
}

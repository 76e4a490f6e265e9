// SCREEN.COM: the DOS tests' eyes on the text screen. Never shipped.
//
//   SCREEN > FILE   writes rows, columns, cursor row, cursor column (a byte
//                   each) and then every cell (character, attribute) of page 0
//   SCREEN Axx      sets the attribute of the cell under the cursor to xx
//                   (hex), so that a test knows what stands there
#include "platform/dos/services.h"
#include "platform/platform.h"

enum : uint16_t {
    BDA = 0x40,
    TEXT = 0xB800,
};

static char dump[4 + 2 * 132 * 60];

static uint8_t hex(uint8_t c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

int main()
{
    uint16_t psp = dos_current_psp();
    uint8_t cols = far_read8(BDA, 0x4A);
    uint8_t rows = far_read8(BDA, 0x84) ? far_read8(BDA, 0x84) + 1 : 25;
    uint8_t col = far_read8(BDA, 0x50), row = far_read8(BDA, 0x51);
    uint16_t cursor_cell = uint16_t(2 * (row * cols + col));

    if (far_read8(psp, 0x80) >= 4 && (far_read8(psp, 0x82) | 0x20) == 'a') {
        far_write8(TEXT, cursor_cell + 1, uint8_t(hex(far_read8(psp, 0x83)) << 4 | hex(far_read8(psp, 0x84))));
        exit(0);
    }

    uint16_t n = 0;
    dump[n++] = char(rows);
    dump[n++] = char(cols);
    dump[n++] = char(row);
    dump[n++] = char(col);
    for (uint16_t i = 0; i < 2u * rows * cols && n < sizeof dump; i++)
        dump[n++] = char(far_read8(TEXT, i));
    dos_write(1, dump, n);
    exit(0);
}

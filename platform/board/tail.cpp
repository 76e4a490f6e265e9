#include "platform/board/board.h"
#include "platform/platform.h"

// PSP offset 80h: the length, the text, a CR, all up to offset FFh: at
// most 126 characters, as DOS itself passes.
void board_set_tail(const char *rest)
{
    uint16_t psp = dos_current_psp();
    uint8_t n = 0;
    for (; rest[n] && n < 0x7E; n++)
        far_write8(psp, 0x81 + n, (uint8_t)rest[n]);
    far_write8(psp, 0x81 + n, '\r');
    far_write8(psp, 0x80, n);
}

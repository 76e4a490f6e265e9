// FSBTEST.COM: the probe over the simulated board, for the DOS tests. Never
// shipped.
//
//   FSBTEST [XX [N]] [switches]   XX: the clock generator's byte 6, in hex
//                                 (default 00); N: how many bytes the block
//                                 holds, in hex (default 08)
//
// The switches go on to the probe. FSBT133.COM is the same with byte 6 01
// by default (FSBTEST_FSB), for batch files that run the probe without
// arguments.
#include "platform/board/board.h"
#include "platform/platform.h"

#ifndef FSBTEST_FSB
#define FSBTEST_FSB 0x00
#endif

static uint8_t hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return (uint8_t)(c - '0');
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? (uint8_t)(c - 'a' + 10) : 0xFF;
}

int main()
{
    uint8_t values[2] = {FSBTEST_FSB, 0x08};
    char *p = command_tail();
    for (int n = 0; n < 2;) {
        while (*p == ' ')
            p++;
        if (hex_digit(*p) == 0xFF)
            break;
        uint8_t v = 0;
        while (hex_digit(*p) != 0xFF)
            v = (uint8_t)(v << 4 | hex_digit(*p++));
        values[n++] = v;
    }
    board_fsb_byte = values[0];
    board_count = values[1];
    board_set_tail(p);
    return fsbprobe_main();
}

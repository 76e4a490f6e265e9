// FSBTEST.COM's port layer: a board that answers like the real chipset, so
// that every outcome of the probe can run under a real DOS that has no such
// chipset. Never shipped.
//
//   FSBTEST [XX [N]]   XX: the clock generator's byte 6, in hex (default 00)
//                      N:  how many bytes the block delivers, in hex (default 08)
//
// FSBT133.COM is the same board with byte 6 01 by default (FSBTEST_FSB), for
// batch files that run the probe without arguments.
//
// Device 3 answers with device ID 0x1563 and the controller's base 0x0500 in
// its register 0x80; the controller is idle at once, ready at every poll
// and finished after the last byte.
#include "platform/platform.h"

namespace {

#ifndef FSBTEST_FSB
#define FSBTEST_FSB 0x00
#endif

enum : uint16_t {
    BASE = 0x0500,
    BASE_REG = 0x0501, // an I/O BAR: bit 0 set
};

uint32_t config_address;
uint8_t status;
uint8_t count = 8;
uint8_t index;
uint8_t fsb_byte;
bool parsed;

uint8_t hex_digit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0xFF;
}

// The command tail at PSP:0080: a length byte, then the text.
void parse_arguments()
{
    if (parsed)
        return;
    parsed = true;
    uint16_t psp = dos_current_psp();
    uint8_t len = far_read8(psp, 0x80);
    uint8_t values[2] = {FSBTEST_FSB, 0x08};
    int n = 0;
    for (uint8_t i = 0; i < len && n < 2;) {
        uint8_t c = far_read8(psp, 0x81 + i);
        if (hex_digit(c) == 0xFF) {
            i++;
            continue;
        }
        uint8_t v = 0;
        while (i < len && hex_digit(far_read8(psp, 0x81 + i)) != 0xFF)
            v = uint8_t(v << 4 | hex_digit(far_read8(psp, 0x81 + i++)));
        values[n++] = v;
    }
    fsb_byte = values[0];
    count = values[1];
}

uint8_t block_byte(uint8_t i)
{
    return i == 6 ? fsb_byte : uint8_t(0xA0 + i);
}

} // namespace

uint32_t port_in32(uint16_t port)
{
    if (port == 0xCFC && config_address == 0x80001800)
        return 0x15631234;
    return 0xFFFFFFFF;
}

uint16_t port_in16(uint16_t port)
{
    if (port == 0xCFC && config_address == 0x80001880)
        return BASE_REG;
    return 0xFFFF;
}

uint8_t port_in8(uint16_t port)
{
    parse_arguments();
    switch (port - BASE) {
    case 0:
        return status;
    case 5:
        return count;
    case 7:
        return block_byte(index++);
    }
    return 0xFF;
}

void port_out8(uint16_t port, uint8_t value)
{
    if (port == BASE + 0 && value == 0xFF)
        status = 0x00; // cleared: idle
    else if (port == BASE + 2 && value == 0x68) {
        status = 0xC1; // started: the count is ready
        index = 0;
    } else if (port == BASE + 0 && value == 0x80)
        status = index >= count ? 0x42 : 0xC1;
}

void port_out32(uint16_t port, uint32_t value)
{
    if (port == 0xCF8)
        config_address = value;
}

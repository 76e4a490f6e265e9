// The board's port layer: it answers like the chipset the probe knows, from
// memory, without a single IN or OUT.
#include "platform/board/board.h"
#include "platform/platform.h"

uint8_t board_fsb_byte;
uint8_t board_count = 8;

namespace {

enum : uint16_t {
    BASE = 0x0500,
    BASE_REG = 0x0501, // an I/O BAR: bit 0 set
};

uint32_t config_address;
uint8_t status;
uint8_t index;

uint8_t block_byte(uint8_t i)
{
    return i == 6 ? board_fsb_byte : uint8_t(0xA0 + i);
}

} // namespace

// Device 3: its identity, and the class code of an SMBus controller
// (serial bus 0Ch, SMBus 05h), revision 02h.
uint32_t port_in32(uint16_t port)
{
    if (port == 0xCFC && config_address == 0x80001800)
        return 0x15631234;
    if (port == 0xCFC && config_address == 0x80001808)
        return 0x0C050002;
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
    switch (port - BASE) {
    case 0:
        return status;
    case 5:
        return board_count;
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
        status = index >= board_count ? 0x42 : 0xC1;
}

void port_out32(uint16_t port, uint32_t value)
{
    if (port == 0xCF8)
        config_address = value;
}

#include "probe/decode.h"

#include "hw/smbus.h"

bool fsb_byte_received()
{
    return bytes_received > FSB_BYTE;
}

// Only a byte that arrived is decoded.
int16_t decode_fsb()
{
    if (!fsb_byte_received())
        return 0;
    uint8_t x1 = data[FSB_BYTE];
    uint8_t x2 = x1 & 0x0F;
    if (x2 == 0)
        return 100;
    if (x2 == 1)
        return 133;
    return 0;
}

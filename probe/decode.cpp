#include "probe/decode.h"

#include "hw/smbus.h"

// A short block leaves data[6] at its start-up zero, which would read as
// 100 MHz: only a byte that arrived is decoded.
int16_t decode_fsb()
{
    if (bytes_received <= FSB_BYTE)
        return 0;
    uint8_t x1 = data[FSB_BYTE];
    uint8_t x2 = x1 & 0x0F;
    if (x2 == 0)
        return 100;
    if (x2 == 1)
        return 133;
    return 0;
}

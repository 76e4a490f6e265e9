// The clock generator's byte that carries the front-side bus, and what it
// says.
#pragma once

#include <stdint.h>

// The block byte with the frequency in its low nibble, and so the fewest
// block bytes worth decoding.
enum : uint8_t {
    FSB_BYTE = 6,
};

// 100 or 133 (MHz) from the block the run received, 0 when it names
// neither or never arrived.
int16_t decode_fsb();

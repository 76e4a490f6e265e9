// The clock generator's byte that carries the front-side bus, and what it
// says.
#pragma once

#include <stdint.h>

// The block byte with the frequency in its low nibble, and so the fewest
// block bytes worth decoding.
enum : uint8_t {
    FSB_BYTE = 6,
};

// Whether byte 6 came from the clock generator in this run. A short block
// leaves data[6] at its start-up zero, which would read as 100 MHz.
bool fsb_byte_received();

// 100 or 133 (MHz) from the block the run received, 0 when it names
// neither or never arrived.
int16_t decode_fsb();

// One SMBus block read from the clock generator through the south bridge's
// SMBus host controller.
#pragma once

#include <stdint.h>

extern uint16_t SMBus_Port;   // base of the controller's register block
extern uint16_t HOST_RW_Addr; // clock generator, 7-bit 0x69, in write form
extern uint8_t data[256];     // block byte i in data[i]; never cleared
extern uint8_t byte_count;    // the count as the controller reported it

// How many bytes of the block this run stored in data. What the decode may
// trust: anything at or past this index is not from the clock generator.
extern uint8_t bytes_received;

// Why a base is not driven: the first of these that applies, or BASE_OK.
enum : uint8_t {
    BASE_OK,
    BASE_ZERO,       // no base at all
    BASE_ALL_ONES,   // 0xFFF0 or 0xFFFE: the register read as all ones
    BASE_TOO_HIGH,   // the eight registers would run past port 0xFFFF
    BASE_OVER_PCI,   // they would lie over 0xCF8-0xCFF
    BASE_OVER_DELAY, // they would lie over the delay port 0xEB
};
uint8_t smb_base_refusal(uint16_t base);

// How the last block read went, for the run's report.
enum : uint8_t {
    SMB_NEVER_IDLE = 0x01,  // the idle wait ran out
    SMB_NEVER_READY = 0x02, // a ready poll ran out
};
extern uint8_t smb_flags;

void SMBus_Block_Read();
void Wait_SMBus_Idle_Status();
void iodelay();

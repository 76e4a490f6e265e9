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

void SMBus_Block_Read();
void Wait_SMBus_Idle_Status();
void iodelay();

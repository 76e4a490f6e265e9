// PCI configuration space on bus 0 and where the SMBus host controller's
// register block lies.
#pragma once

#include <stdint.h>

// The controller's I/O base, left by pci_READ_CONFIG_WORD.
extern uint16_t word_data;

// Reads the identity of device 3 and, by it, one of two layouts of the base
// register; stores the base in word_data. Interrupts are off throughout and
// on afterwards, whatever they were on entry.
void pci_READ_CONFIG_WORD();

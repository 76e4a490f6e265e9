// PCI configuration space on bus 0 and where the SMBus host controller's
// register block lies.
#pragma once

#include <stdint.h>

enum : uint16_t {
    DEV3_ID_DIRECT_BASE = 0x1563, // device 3 with the base in its register 0x80
};

// The controller's I/O base, left by pci_READ_CONFIG_WORD.
extern uint16_t word_data;

// What the discovery read, for the run's report: device 3's identity
// dword, device 7's selector byte (second layout only), and the location
// and raw word of the base register it took.
extern uint32_t pci_dev3_id;
extern uint8_t pci_selector;
extern uint16_t pci_base_loc;
extern uint16_t pci_base_raw;
extern bool pci_direct; // device 3 carried the ID with the base in 0x80

// Reads the identity of device 3 and, by it, one of two layouts of the base
// register; stores the base in word_data. Interrupts are off throughout and
// on afterwards, whatever they were on entry.
void pci_READ_CONFIG_WORD();

// After the discovery, for a look at the board that drives nothing: the
// identity (register 00h) and class code (register 08h) of the device whose
// register gave the base. Device 3's identity is the discovery's own read,
// not read again. Configuration reads alone, as the discovery makes them.
extern uint32_t pci_base_id;
extern uint32_t pci_base_class;
void pci_read_base_device();

#include "hw/pci.h"

#include "platform/platform.h"

uint16_t word_data;
uint32_t pci_dev3_id;
uint8_t pci_selector;
uint16_t pci_base_loc;
uint16_t pci_base_raw;
bool pci_direct;

// Configuration mechanism #1.
enum : uint16_t {
    CONFIG_ADDRESS = 0xCF8,
    CONFIG_DATA = 0xCFC, // a 4-byte window, 0xCFC to 0xCFF
};

// A location word: device in bits 15-11, function in 10-8, register in 7-0.
// There is no bus field; every access goes to bus 0.
enum : uint16_t {
    LOC_DEV3_ID = 0x1800,       // device 3, register 0x00: vendor and device ID
    LOC_DEV3_SMB_BASE = 0x1880, // device 3, register 0x80: base, first layout
    LOC_DEV7_SMB_SEL = 0x3872,  // device 7, register 0x72: bits 3-2 pick the device
};

enum : uint16_t {
    DEV3_ID_DIRECT_BASE = 0x1563, // device 3 with the base in its register 0x80
};

// Register 0xE2 of the device that the selector names. Selector 0 is device
// 17, not 0: the order is the board's, not ascending.
static const uint16_t smb_base_loc[4] = {
    0x88E2, // device 17
    0x18E2, // device 3
    0x30E2, // device 6
    0x40E2, // device 8
};

// The data port's low two bits are the register's, so every read starts at
// exactly the register that the location names.
static uint16_t config_data_port(uint16_t loc)
{
    return CONFIG_DATA + (loc & 3);
}

// Every read writes CONFIG_ADDRESS afresh: enable bit, bus 0, dword-aligned.
static void config_select(uint16_t loc)
{
    port_out32(CONFIG_ADDRESS, 0x80000000UL | (loc & 0xFFFC));
}

void pci_READ_CONFIG_WORD()
{
    uint16_t base, loc;

    // Nothing may come between an address write and its data read, nor
    // between the reads of one discovery.
    irq_disable();

    config_select(LOC_DEV3_ID);
    pci_dev3_id = port_in32(config_data_port(LOC_DEV3_ID));
    pci_direct = (pci_dev3_id >> 16) == DEV3_ID_DIRECT_BASE;
    if (pci_direct) {
        loc = LOC_DEV3_SMB_BASE;
        config_select(loc);
        pci_base_raw = port_in16(config_data_port(loc));
        io_pause();
        base = pci_base_raw & 0xFFF0;
    } else {
        config_select(LOC_DEV7_SMB_SEL);
        pci_selector = port_in8(config_data_port(LOC_DEV7_SMB_SEL));
        io_pause();
        loc = smb_base_loc[(pci_selector >> 2) & 3];
        config_select(loc);
        pci_base_raw = port_in16(config_data_port(loc));
        io_pause();
        base = pci_base_raw & 0xFFFE;
    }
    pci_base_loc = loc;
    word_data = base;

    irq_enable();
}

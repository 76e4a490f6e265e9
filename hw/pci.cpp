#include "hw/pci.h"

#include "platform/platform.h"

uint16_t word_data;
uint32_t pci_dev3_id;
uint8_t pci_selector;
uint16_t pci_base_loc;
uint16_t pci_base_raw;
bool pci_direct;
uint32_t pci_base_id;
uint32_t pci_base_class;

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
    LOC_DEVICE = 0xFF00,        // device and function of a location, register 0x00
    REG_CLASS = 0x08,           // revision, programming interface, subclass, class
};

// Register 0xE2 of the device that the selector names. Selector 0 is device
// 17, not 0: the order is the board's, not ascending.
static const uint16_t smb_base_loc[4] = {
    0x88E2, // device 17
    0x18E2, // device 3
    0x30E2, // device 6
    0x40E2, // device 8
};

// One configuration read of `width` bits at a location. Every read writes
// CONFIG_ADDRESS afresh: enable bit, bus 0, dword-aligned. The data port's
// low two bits are the register's, so the read starts at exactly the
// register that the location names.
static uint32_t config_read(uint16_t loc, uint8_t width)
{
    port_out32(CONFIG_ADDRESS, 0x80000000UL | (loc & 0xFFFC));
    uint16_t port = CONFIG_DATA + (loc & 3);
    return width == 32 ? port_in32(port) : width == 16 ? port_in16(port) : port_in8(port);
}

void pci_READ_CONFIG_WORD()
{
    // Nothing may come between an address write and its data read, nor
    // between the reads of one discovery.
    irq_disable();

    pci_dev3_id = config_read(LOC_DEV3_ID, 32);
    pci_direct = (pci_dev3_id >> 16) == DEV3_ID_DIRECT_BASE;
    uint16_t loc = LOC_DEV3_SMB_BASE, keep = 0xFFF0; // bits 3-0 cleared
    if (!pci_direct) {
        pci_selector = (uint8_t)config_read(LOC_DEV7_SMB_SEL, 8);
        io_pause();
        loc = smb_base_loc[(pci_selector >> 2) & 3];
        keep = 0xFFFE; // bit 0 alone cleared; bits 3-1 stay as read
    }
    pci_base_raw = (uint16_t)config_read(loc, 16);
    io_pause();
    pci_base_loc = loc;
    word_data = pci_base_raw & keep;

    irq_enable();
}

void pci_read_base_device()
{
    uint16_t dev = pci_base_loc & LOC_DEVICE;
    irq_disable();
    pci_base_id = dev == LOC_DEV3_ID ? pci_dev3_id : config_read(dev, 32);
    pci_base_class = config_read(dev | REG_CLASS, 32);
    irq_enable();
}

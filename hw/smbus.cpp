#include "hw/smbus.h"

#include "platform/platform.h"

uint16_t SMBus_Port;
uint16_t HOST_RW_Addr = 0x00D2;
uint8_t data[256];
uint8_t byte_count;
uint8_t bytes_received;
uint8_t smb_flags;

// Host controller registers, offsets from SMBus_Port.
enum : uint8_t {
    SMBHSTSTAT = 0x00, // status: write 0xFF clears, 0x80 acknowledges a byte
    SMBHSTCTL = 0x02,  // control: 0x68 starts the block read
    SMBHSTCMD = 0x03,  // command code sent to the device
    SMBXMITADD = 0x04, // device address byte, read form
    SMBHSTDAT0 = 0x05, // block byte count
    SMBBLKDAT = 0x07,  // next block byte
    SMB_REGS = 0x08,   // the block's extent, for the base check
};

// Whole status bytes, compared without masks.
enum : uint8_t {
    STS_IDLE = 0x00,
    STS_BYTE_READY = 0xC1,
    STS_FINISHED = 0x42,
    STS_CLEAR = 0xFF,
    STS_ACK = 0x80,
};

enum : uint8_t {
    CTL_START_BLOCK = 0x68,
    CMD_BLOCK = 0x00,
};

enum {
    IDLE_ATTEMPTS = 100, // clear-and-read attempts in the idle wait
    READY_READS = 30,    // status reads in one ready poll
    DELAY_WRITES = 30,   // writes to the delay port after every access
};

enum : uint16_t {
    DELAY_PORT = 0xEB, // an unused port; a write to it takes one bus cycle
};

// The byte of the latest controller access, which the delay echoes.
static uint8_t last_byte;

void iodelay()
{
    for (int16_t i = 0; i < DELAY_WRITES; i++)
        port_out8(DELAY_PORT, last_byte);
}

static uint8_t smb_read(uint8_t reg)
{
    last_byte = port_in8(SMBus_Port + reg);
    iodelay();
    return last_byte;
}

static void smb_write(uint8_t reg, uint8_t value)
{
    port_out8(SMBus_Port + reg, value);
    last_byte = value;
    iodelay();
}

static bool block_overlaps(uint16_t base, uint16_t lo, uint16_t hi)
{
    return base <= hi && base + (SMB_REGS - 1) >= lo;
}

// Zero is no base; 0xFFF0 and 0xFFFE are what the two layouts make of a
// register that reads all ones, nothing answering; above 0xFFF8 the eight
// registers would run past port 0xFFFF and wrap to low ports. A block over
// the configuration ports would write into them (and into the reset control
// register that many chipsets keep at 0xCF9), and one over the delay port
// would take the delays' writes into the controller.
uint8_t smb_base_refusal(uint16_t base)
{
    if (base == 0x0000)
        return BASE_ZERO;
    if (base == 0xFFF0 || base == 0xFFFE)
        return BASE_ALL_ONES;
    if (base > 0x10000 - SMB_REGS)
        return BASE_TOO_HIGH;
    if (block_overlaps(base, 0x0CF8, 0x0CFF))
        return BASE_OVER_PCI;
    if (block_overlaps(base, DELAY_PORT, DELAY_PORT))
        return BASE_OVER_DELAY;
    return BASE_OK;
}

void Wait_SMBus_Idle_Status()
{
    for (int16_t i = 0; i < IDLE_ATTEMPTS; i++) {
        smb_write(SMBHSTSTAT, STS_CLEAR);
        uint8_t temp = smb_read(SMBHSTSTAT);
        if (temp == STS_IDLE)
            return;
    }
    smb_flags |= SMB_NEVER_IDLE;
}

static void wait_byte_ready()
{
    for (uint8_t k = 0; k < READY_READS; k++)
        if (smb_read(SMBHSTSTAT) == STS_BYTE_READY)
            return;
    smb_flags |= SMB_NEVER_READY;
}

void SMBus_Block_Read()
{
    bytes_received = 0;
    smb_flags = 0;
    if (smb_base_refusal(SMBus_Port) != BASE_OK)
        return;

    Wait_SMBus_Idle_Status();
    smb_write(SMBXMITADD, (uint8_t)(HOST_RW_Addr + 1));
    smb_write(SMBHSTCMD, CMD_BLOCK);
    smb_write(SMBHSTCTL, CTL_START_BLOCK);

    wait_byte_ready();
    byte_count = smb_read(SMBHSTDAT0);

    for (uint8_t i = 0; i < byte_count; i++) {
        wait_byte_ready();
        data[i] = smb_read(SMBBLKDAT);
        bytes_received = i + 1;
        smb_write(SMBHSTSTAT, STS_ACK);
        if (smb_read(SMBHSTSTAT) == STS_FINISHED)
            break;
    }

    smb_write(SMBHSTSTAT, STS_CLEAR);
}

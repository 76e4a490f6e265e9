// The probe run: find the SMBus controller, read the clock generator's
// block, report the front-side bus on the console, in MBCLK and as the exit
// status.
#include "env/environment.h"
#include "hw/pci.h"
#include "hw/smbus.h"
#include "platform/platform.h"

// The clock generator's byte that carries the bus frequency in its low
// nibble, and so the fewest block bytes worth decoding.
enum : uint8_t {
    FSB_BYTE = 6,
};

int main()
{
    pci_READ_CONFIG_WORD();
    SMBus_Port = word_data;
    clrscr();
    SMBus_Block_Read();

    uint8_t x1 = data[FSB_BYTE];
    uint8_t x2 = x1 & 0x0F;
    int16_t fsb = 0;
    // A short block leaves data[6] at its start-up zero, which would read
    // as 100 MHz: only a byte that arrived is decoded.
    if (bytes_received > FSB_BYTE) {
        if (x2 == 0)
            fsb = 100;
        else if (x2 == 1)
            fsb = 133;
    }

    uint8_t status;
    if (fsb == 100) {
        printf("CPU FSB = 100MHz\r\n");
        status = 1;
    } else if (fsb == 133) {
        printf("CPU FSB = 133MHz\r\n");
        status = 2;
    } else {
        printf("CPU FSB = Unknow !\r\n");
        status = 0;
    }
    vPublish_FSB(fsb);
    exit(status);
}

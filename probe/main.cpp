// The probe run: find the SMBus controller, read the clock generator's
// block, report the front-side bus on the console, in MBCLK and as the exit
// status. The command line may ask for the help instead, or for a report
// after the run.
#include "env/environment.h"
#include "hw/pci.h"
#include "hw/smbus.h"
#include "platform/platform.h"
#include "probe/cmdline.h"
#include "probe/decode.h"
#include "probe/report.h"

int main()
{
    // Before anything touches the machine: the help and a refused command
    // line change nothing at all.
    read_command_line();
    if (run_mode == RUN_HELP || run_mode == RUN_REFUSED)
        answer_without_running();

    pci_READ_CONFIG_WORD();
    SMBus_Port = word_data;
    clrscr();
    SMBus_Block_Read();

    int16_t fsb = decode_fsb();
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
    end_run(status);
}

// The probe run: find the SMBus controller, read the clock generator's
// block, report the front-side bus on the console, in MBCLK and as the exit
// status. The command line may ask for the help instead, for a look at the
// board that stops after the discovery, or for a report after the run.
#include "env/environment.h"
#include "hw/pci.h"
#include "hw/smbus.h"
#include "platform/platform.h"
#include "probe/cmdline.h"
#include "probe/decode.h"
#include "probe/format.h"
#include "probe/report.h"

int main()
{
    // Before anything touches the machine: the help and a refused command
    // line change nothing at all.
    read_command_line();
    if (run_mode >= RUN_REFUSED) // or the help
        answer_without_running();

    pci_READ_CONFIG_WORD();
    SMBus_Port = word_data;
    if (run_mode == RUN_DESCRIBE)
        describe_board();
    clrscr();
    SMBus_Block_Read();

    // "CPU FSB = 100MHz\r\n" and the others: the line's own CR, then the
    // CR LF of a text-mode stream.
    int16_t fsb = decode_fsb();
    uint8_t status = shown_status = fsb_outcome(fsb);
    fmt(FSB_LINE "\r\n");

    // A batch file takes 1 for "MBCLK not stored", whatever was found.
    vPublish_FSB(fsb);
    if (env_result != ENV_STORED)
        status = 1;
    end_run(status);
}

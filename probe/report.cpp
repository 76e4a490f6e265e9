// What /V adds after the result line: what the discovery read, the base and
// why it was refused, how the block read went, the block itself, the byte
// that was decoded and where MBCLK went. Gathered during the run, written
// only once the controller is left alone. And what /D tells instead of a
// run: the discovery, the base device, and what the probe would drive.
#include "probe/report.h"

#include "env/environment.h"
#include "hw/pci.h"
#include "hw/smbus.h"
#include "platform/platform.h"
#include "probe/cmdline.h"
#include "probe/decode.h"
#include "probe/format.h"

// The registers the discovery read, and the base with why it was refused.
static const char DISCOVERY[] = "00:03.0 reg 00 = " V_DEV3_ID "\n" T_SELECTOR "00:" V_BASE_DEV ".0 reg " V_BASE_REG
                                " = " V_BASE_RAW "\nBase " V_BASE T_REFUSED "\n";

// Returns why the base was refused, 0 when it was not: a refused base was
// not driven.
static uint8_t report_discovery()
{
    shown_dev = (uint8_t)(pci_base_loc >> 11);
    shown_port = SMBus_Port + 7;
    base_why = smb_base_refusal(SMBus_Port);
    fmt(DISCOVERY);
    return base_why;
}

static void report_block()
{
    shown_ended = smb_flags & SMB_NEVER_IDLE ? 3 : smb_flags & SMB_NEVER_READY ? 2 : bytes_received < byte_count;
    fmt("Count " V_COUNT ", " V_RECEIVED " received, " T_ENDED "\n");
    // 16 bytes a row; byte 6 stands in brackets.
    for (uint8_t i = 0; i < bytes_received; i++) {
        shown_byte = data[i];
        fmt(i == FSB_BYTE ? "[" V_BYTE "]" : " " V_BYTE);
        if (i % 16 == 15 || i + 1 == bytes_received)
            fmt("\n");
    }
}

void describe_board()
{
    pci_read_base_device();
    report_discovery();
    fmt("Base device 00:" V_BASE_DEV ".0 = " V_BASE_ID ", class " V_BASE_CLASS "\nFSBPROBE would " T_WOULD "\n");
    exit(0);
}

void end_run(uint8_t status)
{
    if (run_mode == RUN_VERBOSE) {
        if (!report_discovery())
            report_block();
        shown_fsb_byte = fsb_byte_received();
        shown_root = env_root != 0;
        fmt(T_BYTE6 T_VALUE "\nMBCLK " T_ENV T_ENV_WHERE "\n");
    }
    exit(status);
}

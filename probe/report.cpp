// What /V adds after the result line: what the discovery read, the base and
// why it was refused, how the block read went, the block itself, the byte
// that was decoded and where MBCLK went. Gathered during the run, written
// only once the controller is left alone.
#include "probe/report.h"

#include "env/environment.h"
#include "hw/pci.h"
#include "hw/smbus.h"
#include "platform/platform.h"
#include "probe/cmdline.h"
#include "probe/decode.h"
#include "probe/format.h"

// By smb_base_refusal's answer.
static const char BASE_REFUSALS[] = "\0zero\0nothing answers\0too near FFFF\0over the PCI ports\0"
                                    "over the delay port";

// By env_result, from ENV_BAD_VALUE on.
static const char ENV_FAILURES[] = "bad value\0parent chain broken\0no env\0bad MCB\0"
                                   "no end mark\0no room";

// Returns smb_base_refusal's answer, which decided whether the controller
// was driven at all.
static uint8_t report_discovery()
{
    fmt("00:03.0 reg 00 = " V_DEV3_ID "\n");
    if (!pci_direct)
        fmt("00:07.0 reg 72 = " V_SELECTOR "\n");
    shown_dev = (uint8_t)(pci_base_loc >> 11);
    fmt("00:" V_BASE_DEV ".0 reg " V_BASE_REG " = " V_BASE_RAW "\nBase " V_BASE);
    uint8_t why = smb_base_refusal(SMBus_Port);
    fmt(why == BASE_OK ? "" : " refused: ");
    fmt(nth_text(BASE_REFUSALS, why));
    fmt("\n");
    return why;
}

static void report_block()
{
    fmt("Count " V_COUNT ", " V_RECEIVED " received, ");
    fmt(smb_flags & SMB_NEVER_IDLE    ? "never idle\n"
        : smb_flags & SMB_NEVER_READY ? "never ready\n"
        : bytes_received < byte_count ? "stopped short\n"
                                      : "finished\n");
    // 16 bytes a row; byte 6 stands in brackets.
    for (uint8_t i = 0; i < bytes_received; i++) {
        shown_byte = data[i];
        fmt(i == FSB_BYTE ? "[" V_BYTE "]" : " " V_BYTE);
        if (i % 16 == 15 || i + 1 == bytes_received)
            fmt("\n");
    }
}

static void report_decode()
{
    fmt(bytes_received <= FSB_BYTE ? "No byte 6: " : "Byte 6 = " V_FSB_BYTE ", low nibble " V_NIBBLE ": ");
    fmt(fsb_value(decode_fsb()));
    fmt("\n");
}

static void report_environment()
{
    if (env_result == ENV_STORED) {
        fmt("MBCLK stored");
    } else {
        fmt("MBCLK not stored: ");
        fmt(nth_text(ENV_FAILURES, env_result - 1));
    }
    if (env_root) {
        shown_free = env_result == ENV_STORED ? env_free - env_need : env_free;
        fmt(": PSP " V_ROOT ", env " V_ENV_SEG ", " V_ENV_SIZE " bytes, " V_ENV_FREE " free");
    }
    fmt("\n");
}

void end_run(uint8_t status)
{
    if (run_mode == RUN_VERBOSE) {
        if (report_discovery() == BASE_OK)
            report_block();
        report_decode();
        report_environment();
    }
    exit(status);
}

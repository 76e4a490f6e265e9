// FSBSIM.COM: FSBPROBE over a simulated board, for testing batch files on
// any PC, virtual machine or DOSBox. It drives no port: the board lives in
// memory (ports.cpp). Everything else is the probe's own code: the line,
// MBCLK in the root environment, the exit status, and /V.
//
//   FSBSIM 133 | 100 | UNKNOW [/V]
#include "platform/board/board.h"
#include "platform/platform.h"

static const char HELP[] =
    "FSBSIM: FSBPROBE over a simulated board, for testing batch files. It never\n"
    "touches an I/O port. It clears the screen, prints FSBPROBE's line, stores\n"
    "MBCLK in the root environment and exits with FSBPROBE's status:\n"
    "  FSBSIM 133      CPU FSB = 133MHz     MBCLK=133MHz   status 2\n"
    "  FSBSIM 100      CPU FSB = 100MHz     MBCLK=100MHz   status 1\n"
    "  FSBSIM UNKNOW   CPU FSB = Unknow !   MBCLK=Unknow   status 0\n"
    "FSBSIM 133 /V adds FSBPROBE's report. Copy it as FSBPROBE.COM into a test\n"
    "machine to run a batch file's branches; never onto a real board's disk.\n";

// The clock generator's byte 6 for each word: low nibble 0 is 100 MHz, 1 is
// 133 MHz, F names neither.
static const struct {
    const char *word;
    uint8_t fsb_byte;
} WORDS[] = {{"133", 0x01}, {"100", 0x00}, {"UNKNOW", 0x0F}};

// Past `word` at `p`, in any case, when a blank, a '/' or the end follows
// it; null otherwise.
static char *after_word(char *p, const char *word)
{
    for (; *word; p++, word++)
        if ((*p >= 'a' && *p <= 'z' ? *p - 0x20 : *p) != *word)
            return nullptr;
    return *p == 0 || *p == ' ' || *p == '\t' || *p == '/' ? p : nullptr;
}

int main()
{
    char *p = command_tail();
    while (*p == ' ' || *p == '\t')
        p++;
    for (const auto &w : WORDS)
        if (char *rest = after_word(p, w.word)) {
            board_fsb_byte = w.fsb_byte;
            board_set_tail(rest);
            return fsbprobe_main();
        }
    if (*p == 0 || after_word(p, "/?") || after_word(p, "-?") || after_word(p, "/H") || after_word(p, "-H")) {
        printf(HELP);
    } else {
        eprint("FSBSIM: give 133, 100 or UNKNOW; FSBSIM /? tells more\n");
    }
    exit(0);
}

// FSBSIM.COM: FSBPROBE over a simulated board, for testing batch files on
// any PC, virtual machine or DOSBox. It drives no port: the board lives in
// memory (ports.cpp). Everything else is the probe's own code: the line,
// MBCLK in the root environment, the exit status, and /V.
//
//   FSBSIM 133 | 100 | UNKNOW [/V | /D]
//   FSBSIM /D
//
// Without a word on its line it takes one from the variable FSBSIM, with
// the line's switches, so that a batch file that runs FSBPROBE as it
// stands, /V and /D included, can be tested with this program copied as
// FSBPROBE.COM: SET FSBSIM=133. With neither it shows its help. /D needs
// no word: it shows the board, whatever its clock generator says.
#include "env/dos_layout.h"
#include "platform/board/board.h"
#include "platform/platform.h"
#include "probe/format.h"
#include "version.h"

static const char HELP[] =
    "FSBSIM " FSBPROBE_VERSION ": FSBPROBE over a simulated board, for testing batch files. It\n"
    "never touches an I/O port. It clears the screen, prints FSBPROBE's line,\n"
    "stores MBCLK in the root environment and exits with FSBPROBE's status:\n"
    "  FSBSIM 133      CPU FSB = 133MHz     MBCLK=133MHz   status 2\n"
    "  FSBSIM 100      CPU FSB = 100MHz     MBCLK=100MHz   status 1\n"
    "  FSBSIM UNKNOW   CPU FSB = Unknow !   MBCLK=Unknow   status 0\n"
    "FSBSIM 133 /V adds FSBPROBE's report; FSBSIM /D shows what FSBPROBE /D\n"
    "tells of this board. Copied as FSBPROBE.COM into a test machine (never onto\n"
    "a real board's disk), it runs a batch file's branches: without a word it\n"
    "takes the one in SET FSBSIM=133 (or 100, or UNKNOW).\n";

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

// The value of FSBSIM in the program's own environment, read within the
// block's size; an empty string when it is not set.
static char *own_setting()
{
    static char value[16];
    uint16_t self = dos_current_psp();
    uint16_t env = FAR_FIELD16(self, psp, env);
    if (env == 0)
        return value;
    uint16_t size = (uint16_t)(16 * FAR_FIELD16(env - 1, mcb, paras));
    static const char NAME[] = "FSBSIM=";
    for (uint16_t off = 0; off < size && far_read8(env, off);) {
        uint8_t i = 0;
        while (NAME[i] && off + i < size && far_read8(env, off + i) == (uint8_t)NAME[i])
            i++;
        off += i;
        if (!NAME[i]) {
            for (uint8_t n = 0; n < sizeof value - 1 && off < size; n++, off++)
                if (!(value[n] = (char)far_read8(env, off)))
                    break;
            return value;
        }
        while (off < size && far_read8(env, off++))
            ;
    }
    return value;
}

// A refusal that names the word it could not take, and where it came from
// (`from`: "" for the command line, "SET FSBSIM=" for the variable). The
// word is cut at 20 characters, so that the line stays within 79 columns.
static void refuse(const char *from, const char *word)
{
    static char text[80];
    static const char TAIL[] = "\" is not 133, 100 or UNKNOW; see FSBSIM /?\n";
    uint8_t n = 0;
    for (const char *t = "FSBSIM: "; *t;)
        text[n++] = *t++;
    for (const char *t = from; *t;)
        text[n++] = *t++;
    text[n++] = '"';
    for (uint8_t i = 0; word[i] && word[i] != ' ' && word[i] != '\t' && i < 20; i++)
        text[n++] = word[i];
    for (const char *t = TAIL; *t;)
        text[n++] = *t++;
    text[n] = 0;
    eprint(text);
}

int main()
{
    program_name = "FSBSIM";
    char *p = command_tail();
    while (*p == ' ' || *p == '\t')
        p++;
    for (const auto &w : WORDS)
        if (char *rest = after_word(p, w.word)) {
            board_fsb_byte = w.fsb_byte;
            board_set_tail(rest);
            return fsbprobe_main();
        }
    if (after_word(p, "/?") || after_word(p, "-?") || after_word(p, "/H") || after_word(p, "-H")) {
        printf(HELP);
        exit(0);
    }
    // No word on the line: the variable's, with the line's switches.
    if (*p == 0 || *p == '/' || *p == '-') {
        for (const auto &w : WORDS)
            if (after_word(own_setting(), w.word)) {
                board_fsb_byte = w.fsb_byte;
                board_set_tail(p);
                return fsbprobe_main();
            }
        if (after_word(p, "/D") || after_word(p, "-D")) {
            board_set_tail(p);
            return fsbprobe_main();
        }
        // A value it does not know is named, as a word on the line is.
        const char *setting = own_setting();
        while (*setting == ' ' || *setting == '\t')
            setting++;
        if (*setting)
            refuse("SET FSBSIM=", setting);
        else if (*p == 0)
            printf(HELP);
        else
            eprint("FSBSIM: give 133, 100 or UNKNOW, or SET FSBSIM=133; see FSBSIM /?\n");
        exit(0);
    }
    refuse("", p);
    exit(0);
}

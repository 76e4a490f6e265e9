#include "probe/cmdline.h"

#include "env/environment.h"
#include "platform/platform.h"
#include "probe/format.h"
#include "version.h"

uint8_t run_mode;

enum : uint8_t {
    WORD_SHOWN_MAX = 24, // of a refused word, in the one-line message
};
const char *refused_word;
const char *program_name = "FSBPROBE";

// The switches, each with the run it asks for: /V, /D, /? and /H.
static const char SWITCHES[] = "vd?h";
static const uint8_t SWITCH_MODE[] = {RUN_VERBOSE, RUN_DESCRIBE, RUN_HELP, RUN_HELP};

// Words are separated by blanks and tabs, and a '/' starts a new one, as
// DOS passes "FSBPROBE/?" and users write "/V/?". A switch is '/' or '-'
// and one letter, in either case; any other word refuses the line. Of
// all the words ask for, the run with the highest number is made (see
// cmdline.h). The tail holds no control bytes but the tab, so blanks are
// what is <= ' '.
void read_command_line()
{
    uint8_t mode = RUN_PLAIN;
    char *bad = nullptr, *bad_end = nullptr;
    for (char *p = command_tail(); *p;) {
        char *word = p++;
        if ((uint8_t)*word <= ' ')
            continue;
        while ((uint8_t)*p > ' ' && *p != '/')
            p++;
        uint8_t asks = RUN_REFUSED;
        if (p - word == 2 && (word[0] == '/' || word[0] == '-'))
            for (uint8_t k = 0; k < sizeof SWITCH_MODE; k++)
                if (SWITCHES[k] == (word[1] | 0x20)) // a letter in lower case; '?' stays '?'
                    asks = SWITCH_MODE[k];
        if (asks == RUN_REFUSED && !bad) {
            bad = word;
            bad_end = p - word > WORD_SHOWN_MAX ? word + WORD_SHOWN_MAX : p;
        }
        if (asks > mode)
            mode = asks;
    }
    // The tail is ours to cut, once it has been read: the refused word ends
    // where the message shows it end.
    if (bad) {
        *bad_end = 0;
        refused_word = bad;
    }
    run_mode = mode;
}

static const char HELP_HEAD[] = "FSBPROBE " FSBPROBE_VERSION ": the front-side bus, read from the clock generator over SMBus.\n"
                                "Clears the screen, prints one line, sets MBCLK in the root environment:\n";
// One row for each outcome, from the texts the run itself prints.
static const char HELP_ROW[] = " status " V_STATUS ": " FSB_LINE ", MBCLK=" T_VALUE "\n";
static const char HELP_TAIL[] = " status 1 also: MBCLK not stored\n"
                                "/V: the same, then why.  /D: the ports it would drive; drives none.\n"
                                "/?: this help.  See README.TXT.\n";

void answer_without_running()
{
    if (run_mode == RUN_HELP) {
        fmt(HELP_HEAD);
#pragma GCC unroll 1
        for (uint8_t n = FSB_133 + 1; n--;) {
            shown_status = n;
            fmt(HELP_ROW);
        }
        fmt(HELP_TAIL);
    } else {
        out_to_stderr();
        fmt(V_PROGRAM ": \"" V_REFUSED "\" is not an option; see " V_PROGRAM " /?\n");
    }
    exit(0);
}

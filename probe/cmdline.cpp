#include "probe/cmdline.h"

#include "platform/platform.h"
#include "probe/format.h"

uint8_t run_mode;

enum : uint8_t {
    WORD_SHOWN_MAX = 24, // of a refused word, in the one-line message
};
const char *refused_word;

// Words are separated by blanks and tabs, and a '/' starts a new one, as
// DOS passes "FSBPROBE/?" and users write "/V/?". A switch is '/' or '-'
// and one letter, in either case. The help wins over everything else on
// the line; then the first word that is no switch of ours refuses it. The
// tail holds no control bytes but the tab, so blanks are what is <= ' '.
void read_command_line()
{
    bool help = false, verbose = false;
    char *bad = nullptr, *bad_end = nullptr;
    for (char *p = command_tail(); *p;) {
        char *word = p++;
        if ((uint8_t)*word <= ' ')
            continue;
        while ((uint8_t)*p > ' ' && *p != '/')
            p++;
        if (p - word == 2 && (word[0] == '/' || word[0] == '-')) {
            char c = word[1] | 0x20; // a letter in lower case; '?' stays '?'
            if (c == '?' || c == 'h') {
                help = true;
                continue;
            }
            if (c == 'v') {
                verbose = true;
                continue;
            }
        }
        if (!bad) {
            bad = word;
            bad_end = p - word > WORD_SHOWN_MAX ? word + WORD_SHOWN_MAX : p;
        }
    }
    // The tail is ours to cut, once it has been read: the refused word ends
    // where the message shows it end.
    if (bad) {
        *bad_end = 0;
        refused_word = bad;
    }
    run_mode = help ? RUN_HELP : bad ? RUN_REFUSED : verbose ? RUN_VERBOSE : RUN_PLAIN;
}

static const char HELP[] = "FSBPROBE reads the front-side bus from the clock generator over SMBus,\n"
                           "clears the screen, prints one line, sets MBCLK in the root environment:\n"
                           " CPU FSB = 133MHz   MBCLK=133MHz  status 2\n"
                           " CPU FSB = 100MHz   MBCLK=100MHz  status 1\n"
                           " CPU FSB = Unknow ! MBCLK=Unknow  status 0  (1 also: MBCLK not stored)\n"
                           "/V: the same, then why.   /?: this help.   See README.TXT.\n";

void answer_without_running()
{
    if (run_mode == RUN_HELP) {
        printf(HELP);
    } else {
        fmt("FSBPROBE: \"" V_REFUSED "\" is not an option; see FSBPROBE /?");
        say_error();
    }
    exit(0);
}

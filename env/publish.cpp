#include "env/environment.h"

// Out of line: inlined, the run would keep a copy of the line's text and
// its status for each outcome.
__attribute__((noinline)) uint8_t fsb_outcome(int16_t fsb)
{
    return fsb == 100 ? FSB_100 : fsb == 133 ? FSB_133 : FSB_UNKNOWN;
}

const char MBCLK_VALUES[] = "Unknow\0"
                            "100MHz\0"
                            "133MHz";

// Every outcome is stored, the unrecognised one too: a batch file always
// finds MBCLK set by this run. Each value takes 7 bytes of the list.
void vPublish_FSB(int16_t fsb)
{
    szpEnvironment_Var = "MBCLK";
    vSet_Environment_Variable(MBCLK_VALUES + 7 * fsb_outcome(fsb));
}

#include "env/environment.h"

// One copy, called: the run takes it apart less well inlined.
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

#include "env/environment.h"

// Every outcome is stored, the unrecognised one too: a batch file always
// finds MBCLK set by this run.
void vPublish_FSB(int16_t fsb)
{
    szpEnvironment_Var = "MBCLK";
    if (fsb == 100)
        vSet_Environment_Variable("100MHz");
    else if (fsb == 133)
        vSet_Environment_Variable("133MHz");
    else
        vSet_Environment_Variable("Unknow");
}

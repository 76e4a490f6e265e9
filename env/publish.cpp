#include "env/environment.h"

const char *fsb_value(int16_t fsb)
{
    return fsb == 100 ? "100MHz" : fsb == 133 ? "133MHz" : "Unknow";
}

// Every outcome is stored, the unrecognised one too: a batch file always
// finds MBCLK set by this run.
void vPublish_FSB(int16_t fsb)
{
    szpEnvironment_Var = "MBCLK";
    vSet_Environment_Variable(fsb_value(fsb));
}

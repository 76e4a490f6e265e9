// NAME=value in the root command interpreter's environment block.
#pragma once

#include <stdint.h>

// The name to store, set by the caller right before each call.
extern const char *szpEnvironment_Var;
// NAME= and then NAME=value; the name and value take at most 128 chars.
extern char szEnvironment_Str[130];

// Replaces every entry of the name in the root interpreter's environment
// with one NAME=msg, appended last. Returns only when the entry is stored;
// otherwise the process ends with status 1.
void vSet_Environment_Variable(const char *msg);

// Publishes the probe's outcome (100, 133, anything else) as MBCLK.
void vPublish_FSB(int16_t fsb);

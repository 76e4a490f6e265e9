// NAME=value in the root command interpreter's environment block.
#pragma once

#include <stdint.h>

// The name to store, set by the caller right before each call.
extern const char *szpEnvironment_Var;
// NAME= and then NAME=value; the name and value take at most 128 chars.
extern char szEnvironment_Str[130];

// Where the update went, for the run's report: the root interpreter's
// PSP, its environment segment and size in bytes, the free bytes behind
// the entries it kept and what the new entry needed; why it failed.
extern uint16_t env_root;
extern uint16_t env_segment;
extern uint16_t env_size;
extern uint16_t env_free;
extern uint16_t env_need;
enum : uint8_t {
    ENV_STORED,
    ENV_BAD_VALUE,    // empty, or too long with the name
    ENV_CHAIN_BROKEN, // a PSP of segment 0, or no root within the hop bound
    ENV_NO_BLOCK,     // the root's environment field is 0
    ENV_BAD_MCB,      // no memory control block in front of it
    ENV_NO_END,       // the list does not end inside the block
    ENV_NO_ROOM,
};
extern uint8_t env_result;

// Replaces every entry of the name in the root interpreter's environment
// with one NAME=msg, appended last. Returns only when the entry is stored;
// otherwise the process ends with status 1.
void vSet_Environment_Variable(const char *msg);

// MBCLK's value for an outcome: "100MHz", "133MHz", or "Unknow" for any
// other.
const char *fsb_value(int16_t fsb);

// Publishes the probe's outcome (100, 133, anything else) as MBCLK.
void vPublish_FSB(int16_t fsb);

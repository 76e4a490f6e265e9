// NAME=value in the root command interpreter's environment block.
#pragma once

#include <stdint.h>

// The name to store, set by the caller right before each call.
extern const char *szpEnvironment_Var;
// NAME= and then NAME=value; the name and value take at most 128 chars.
extern char szEnvironment_Str[130];

// Where the update went, for the run's report: the root interpreter's
// PSP, its environment segment and size in bytes, the free bytes behind
// the list's closing NUL (after the update when it stored the entry), and
// how many of them the entry needs (its text and NUL); how it ended.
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
// with one NAME=msg, appended last, and leaves the outcome in env_result.
// Anything but ENV_STORED is the caller's to act on: the run then ends with
// status 1.
void vSet_Environment_Variable(const char *msg);

// The three outcomes of a run (100, 133, anything else), numbered as the
// exit status that names each.
enum : uint8_t {
    FSB_UNKNOWN,
    FSB_100,
    FSB_133,
};
uint8_t fsb_outcome(int16_t fsb);

// MBCLK's value for each outcome, NUL-separated in that order: "Unknow",
// "100MHz", "133MHz", each six characters.
extern const char MBCLK_VALUES[];

// Publishes the probe's outcome (100, 133, anything else) as MBCLK.
void vPublish_FSB(int16_t fsb);

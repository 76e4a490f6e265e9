// The command line: no arguments for the plain run, /V for the same run
// with its report, /D for a look at the board that drives nothing, /? or /H
// for the help; anything else is refused.
#pragma once

#include <stdint.h>

// Numbered by which wins when a line asks for more than one: the help over
// everything, then a refusal, then /D (which drives nothing) over /V.
enum : uint8_t {
    RUN_PLAIN,
    RUN_VERBOSE,
    RUN_DESCRIBE,
    RUN_REFUSED,
    RUN_HELP,
};
extern uint8_t run_mode;

// Reads the command tail into run_mode; a refusal also names the first
// word it did not know.
void read_command_line();

// Writes the help, or the refusal, and ends the process with status 0.
[[noreturn]] void answer_without_running();
